// Reads what a browser_evaluate call returned. The server writes the value as
// JSON in a "### Result" section and then echoes the code in further
// sections, so only that section is read: text in the echoed code can never
// pass for the value.

import { readToolOutcome } from './tool_outcome.js';

const RESULT_HEADING = '### Result';

// The text of the "### Result" section (up to the next "###" line), or null.
function resultSection(text) {
  const lines = text.split('\n');
  const start = lines.findIndex((line) => line.trimEnd() === RESULT_HEADING);
  if (start < 0) return null;
  let end = start + 1;
  while (end < lines.length && !lines[end].startsWith('###')) end++;
  return lines.slice(start + 1, end).join('\n');
}

// The JSON value of the Result section of a successful call:
// { found: true, value }. Otherwise { found: false, problem }, where problem
// is empty for a failed call and names what was unreadable in a reply that
// had no value to give (not JSON, no section, undefined or another non-JSON
// value).
function readReply(resultText) {
  const outcome = readToolOutcome(resultText);
  if (!outcome.result) return { found: false, problem: 'reply is not a JSON object' };
  if (!outcome.ok) return { found: false, problem: '' };
  const section = resultSection(outcome.text);
  if (section === null) return { found: false, problem: 'no Result section' };
  try {
    return { found: true, value: JSON.parse(section) };
  } catch (error) {
    return { found: false, problem: error.message };
  }
}

// { found, value }: what page code returned, as JSON, when the call
// succeeded and returned a JSON value.
export function readEvaluateValue(resultText) {
  const { found, value } = readReply(resultText);
  return found ? { found, value } : { found };
}

// The value that page code returned, a returned text holding JSON read as
// that JSON (code that returns JSON.stringify(...) gives the object back);
// null when there is none.
export function parseEvaluateResult(rawResult) {
  const read = readReply(rawResult);
  if (!read.found) {
    if (read.problem) console.warn('[parseEvaluateResult] 解析失败:', read.problem);
    return null;
  }
  if (typeof read.value !== 'string') return read.value;
  try {
    return JSON.parse(read.value);
  } catch {
    return null;
  }
}
