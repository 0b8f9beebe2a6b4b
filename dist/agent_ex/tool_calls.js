// Tab tasks share one browser, whose server serves one tool call at a time.
// The page keeps that line itself, with at most one call of its own at the
// server, so a call of a stopped run that still waits is dropped here and
// never sent; one that a stopped run left at the server is called off there
// and holds the shared browser no longer. Tasks with their own browser send
// at once.
import { createServerTurns } from '../common/server_turns.js';

const TOOL_CALL = 'mcp_instance_execute';
const CANCEL = 'mcp_instance_cancel';
const SHARED_SERVER = '__shared__';

// `invoke` with the page's tool calls taking turns; a call's optional third
// argument `{ signal }` drops it while it waits and calls it off once sent.
// `taskOf(id)`: the live task.
export function withServerTurns(invoke, taskOf) {
  const turns = createServerTurns();
  // Nothing waits for the call-off: the turn is passed on meanwhile.
  const cancel = (instanceId) => () => {
    invoke(CANCEL, { instanceId }).catch((error) => console.error(error));
  };
  return (command, args, options) => {
    if (command !== TOOL_CALL) return invoke(command, args);
    const key = taskOf(args?.instanceId)?.browserMode === 'new-tab' ? SHARED_SERVER : null;
    return turns.take(key, () => invoke(command, args), { signal: options?.signal, cancel: cancel(args?.instanceId) });
  };
}
