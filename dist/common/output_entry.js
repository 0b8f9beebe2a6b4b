// An entry of either page's output log: when, what was sent and what came
// back, as text a person reads (a server's error text may carry terminal
// colour codes).
import { formatTime, withoutTerminalCodes } from './text_format.js';

// An entry written at `at` (a run draws its entries later).
export function outputEntry(send, ret, isError = false, at = new Date()) {
  return { timestamp: formatTime(at), send: String(send ?? ''), return: withoutTerminalCodes(ret ?? ''), isError: !!isError };
}
