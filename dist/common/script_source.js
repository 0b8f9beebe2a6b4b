// The script as JSON source text: writing it, and reading it back with a
// check of the whole shape, so that a text which parses but is no script
// (a null step, a step without a text `type`, `steps` that is no array)
// never replaces the edited script.

import { scriptShape, TOO_DEEP } from './steps.js';

export const NOT_AN_ARRAY = '脚本源码必须是JSON数组格式';
export const BAD_SHAPE = '每个步骤必须是带文本type的对象，steps和elseSteps必须是数组';

export function formatScriptSource(script) {
  return JSON.stringify(script, null, 2);
}

// { ok: true, script } or { ok: false, message }. An empty text is the
// empty script unless `emptyIsScript` is false (it then fails as JSON);
// `notArray` is the message for a value that is no array.
export function parseScriptSource(text, { emptyIsScript = true, notArray = NOT_AN_ARRAY } = {}) {
  const trimmed = typeof text === 'string' ? text.trim() : '';
  if (trimmed === '' && emptyIsScript) return { ok: true, script: [] };
  let value;
  try {
    value = JSON.parse(trimmed);
  } catch (error) {
    return { ok: false, message: error.message };
  }
  if (!Array.isArray(value)) return { ok: false, message: notArray };
  const shape = scriptShape(value);
  if (shape !== 'ok') return { ok: false, message: shape === 'too-deep' ? TOO_DEEP : BAD_SHAPE };
  return { ok: true, script: value };
}
