// Tab tasks share one browser, whose server serves one tool call at a time.
// The page keeps that line itself, with at most one call of its own at the
// server, so a call of a stopped run that still waits is dropped here and
// never sent. Tasks with their own browser send at once.
import { createServerTurns } from '../common/server_turns.js';

const TOOL_CALL = 'mcp_instance_execute';
const SHARED_SERVER = '__shared__';

// `invoke` with the page's tool calls taking turns; a call's optional third
// argument `{ signal }` drops it while it waits. `taskOf(id)`: the live task.
export function withServerTurns(invoke, taskOf) {
  const turns = createServerTurns();
  return (command, args, options) => {
    if (command !== TOOL_CALL) return invoke(command, args);
    const key = taskOf(args?.instanceId)?.browserMode === 'new-tab' ? SHARED_SERVER : null;
    return turns.take(key, () => invoke(command, args), options?.signal);
  };
}
