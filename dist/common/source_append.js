// A step added while the script is shown as source text goes into that text,
// which may hold edits not yet applied. The text is only ever added to: a
// text that is no script is left exactly as typed and the step refused.

import { formatScriptSource, parseScriptSource } from './script_source.js';

export const SOURCE_REFUSES_STEP = '步骤未插入：脚本源码无法解析，请先修正或应用源码';

// { ok: true, text } with the step written before the array's closing "]"
// (everything else as typed), or { ok: false, message } for a text that
// "应用" would refuse.
export function appendStepToSource(text, step) {
  const parsed = parseScriptSource(text);
  if (!parsed.ok) return { ok: false, message: `${SOURCE_REFUSES_STEP}（${parsed.message}）` };
  if (text.trim() === '') return { ok: true, text: formatScriptSource([step]) };
  // The text parses as an array, so its last "]" closes that array.
  const close = text.lastIndexOf(']');
  const head = text.slice(0, close).trimEnd();
  const stepText = formatScriptSource(step).replace(/\n/g, '\n  ');
  const separator = parsed.script.length > 0 ? ',' : '';
  return { ok: true, text: `${head}${separator}\n  ${stepText}\n${text.slice(close)}` };
}
