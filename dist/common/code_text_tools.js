// The code text tools of the step dialogs: turn a text into JSON, lay it
// out, remove comments, turn line comments into block comments. They rewrite
// text only and evaluate nothing: an object literal is read as data by
// readObjectLiteral, which knows keys, strings, numbers, true, false, null,
// objects and arrays and refuses everything else.
//
// Three variants exist: the edit dialog's (`editTools`, also the command
// editor's), the insert dialog's first set (`insertTools`) and its second set
// (`insertSecondTools`); browser code uses the first set's comment tools.

// ---- Object literals read as data ----

const IDENTIFIER = /[A-Za-z0-9_$]/;
const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;
const SIMPLE_ESCAPES = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', 0: '\0' };

class LiteralReader {
  constructor(text) {
    this.text = text;
    this.at = 0;
  }

  fail(what) {
    throw new SyntaxError(`${what} at ${this.at}`);
  }

  skipSpace() {
    while (this.at < this.text.length && /\s/.test(this.text[this.at])) this.at += 1;
  }

  peek() {
    this.skipSpace();
    return this.text[this.at];
  }

  expect(ch) {
    if (this.peek() !== ch) this.fail(`expected ${ch}`);
    this.at += 1;
  }

  value() {
    const ch = this.peek();
    if (ch === '{') return this.object();
    if (ch === '[') return this.array();
    if (ch === '"' || ch === "'") return this.string();
    const rest = this.text.slice(this.at);
    const number = NUMBER.exec(rest);
    if (number) {
      this.at += number[0].length;
      return Number(number[0]);
    }
    for (const [word, value] of [['true', true], ['false', false], ['null', null]]) {
      if (rest.startsWith(word) && !IDENTIFIER.test(rest[word.length] ?? '')) {
        this.at += word.length;
        return value;
      }
    }
    return this.fail('unexpected value');
  }

  string() {
    const quote = this.text[this.at];
    let out = '';
    for (this.at += 1; this.at < this.text.length; this.at += 1) {
      const ch = this.text[this.at];
      if (ch === quote) {
        this.at += 1;
        return out;
      }
      if (ch === '\n') break;
      if (ch !== '\\') {
        out += ch;
        continue;
      }
      this.at += 1;
      out += this.escape();
    }
    return this.fail('unterminated string');
  }

  escape() {
    const ch = this.text[this.at];
    if (Object.hasOwn(SIMPLE_ESCAPES, ch)) return SIMPLE_ESCAPES[ch];
    const hex = ch === 'u' ? 4 : ch === 'x' ? 2 : 0;
    if (hex === 0) return ch ?? '';
    const digits = this.text.slice(this.at + 1, this.at + 1 + hex);
    if (!/^[0-9a-fA-F]+$/.test(digits) || digits.length !== hex) this.fail('bad escape');
    this.at += hex;
    return String.fromCharCode(parseInt(digits, 16));
  }

  key() {
    const ch = this.peek();
    if (ch === '"' || ch === "'") return this.string();
    const start = this.at;
    while (this.at < this.text.length && IDENTIFIER.test(this.text[this.at])) this.at += 1;
    if (this.at === start) this.fail('expected a key');
    return this.text.slice(start, this.at);
  }

  // Members up to `close`, comma separated, a trailing comma allowed.
  members(close, readOne) {
    this.at += 1;
    while (this.peek() !== close) {
      readOne();
      if (this.peek() !== ',') break;
      this.at += 1;
    }
    this.expect(close);
  }

  object() {
    const out = {};
    this.members('}', () => {
      const name = this.key();
      this.expect(':');
      Object.defineProperty(out, name, { value: this.value(), enumerable: true, writable: true, configurable: true });
    });
    return out;
  }

  array() {
    const out = [];
    this.members(']', () => out.push(this.value()));
    return out;
  }
}

// The value of an object literal, read as data; throws when it holds
// anything but data.
export function readObjectLiteral(text) {
  const reader = new LiteralReader(text.trim());
  if (reader.peek() !== '{') reader.fail('expected {');
  const value = reader.object();
  if (reader.peek() !== undefined) reader.fail('unexpected text');
  return value;
}

export function isObjectLiteral(text) {
  const trimmed = text.trim();
  return trimmed.startsWith('{') && trimmed.endsWith('}');
}

function tryReadLiteral(text) {
  if (!isObjectLiteral(text)) return { ok: false };
  try {
    return { ok: true, value: readObjectLiteral(text) };
  } catch {
    return { ok: false };
  }
}

function tryJson(text) {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

const compactJson = (value) => JSON.stringify(value);
const indentedJson = (value) => JSON.stringify(value, null, 2);

// ---- Shared text rules ----

// Removes white space only; every bracket stays.
export function compactCode(text) {
  return text.split('\n').map((line) => line.trim()).filter(Boolean).join(' ')
    .replace(/\s+/g, ' ')
    .replace(/\}\s+\)/g, '})')
    .replace(/\)\s*\(\s*\)/g, ')()')
    .trim();
}

function simpleLayout(text) {
  const spread = text
    .replace(/\s*\{\s*/g, ' {\n')
    .replace(/\s*\}\s*/g, '\n}\n')
    .replace(/\s*;\s*/g, ';\n')
    .replace(/\s*,\s*/g, ', ');
  let level = 0;
  const out = [];
  for (const line of spread.split('\n').map((l) => l.trim()).filter(Boolean)) {
    if (line.startsWith('}')) level = Math.max(0, level - 1);
    out.push('  '.repeat(level) + line);
    if (line.endsWith('{')) level += 1;
  }
  return out.join('\n');
}

// Runs `work` on the text with every match of `pattern` replaced by a
// placeholder, then puts the matches back. A placeholder is built from a
// private-use character that the text does not hold, so nothing a user typed
// can be taken for one.
export function withProtected(text, pattern, work) {
  let mark = 0xe000;
  while (text.includes(String.fromCharCode(mark))) mark += 1;
  const sign = String.fromCharCode(mark);
  const kept = [];
  const hidden = text.replace(pattern, (match) => `${sign}${kept.push(match) - 1}${sign}`);
  const done = work(hidden);
  return done.replace(new RegExp(`${sign}(\\d+)${sign}`, 'g'), (token, n) => kept[Number(n)] ?? token);
}

// Applies `rewrite` to the text, or to the content of a JSON string and
// writes the result back as a JSON string.
function onTextOrJsonString(text, rewrite) {
  const json = tryJson(text);
  if (json.ok && typeof json.value === 'string') return JSON.stringify(rewrite(json.value));
  return rewrite(text);
}

const SCHEMES = /(?:https?|ftp|file):\/\//g;
const blankRuns = (text) => text.replace(/\n(?:[^\S\n]*\n){2,}/g, '\n\n');

// ---- The edit dialog's variant ----

const ok = (text, message) => ({ text, message, tone: 'ok' });

export const editTools = Object.freeze({
  convertToJson(text) {
    const json = tryJson(text);
    if (json.ok && typeof json.value === 'string') return ok(text, '✓ 已经是JSON字符串格式');
    if (json.ok) return ok(compactJson(json.value), '✓ 已压缩JSON');
    if (isObjectLiteral(text)) {
      const literal = tryReadLiteral(text);
      if (literal.ok) return ok(compactJson(literal.value), '✓ 已解析对象并转换为JSON');
    }
    return ok(compactCode(text), '✓ 已压缩代码');
  },

  formatCode(text) {
    const json = tryJson(text);
    if (json.ok && typeof json.value === 'string') return ok(json.value, '✓ 已从JSON还原');
    if (json.ok) return ok(indentedJson(json.value), '✓ 已格式化JSON');
    const literal = tryReadLiteral(text);
    if (literal.ok) return ok(indentedJson(literal.value), '✓ 已格式化代码');
    return ok(simpleLayout(text), '✓ 已格式化代码');
  },

  removeComments(text) {
    const cleaned = onTextOrJsonString(text, (code) => blankRuns(withProtected(code, SCHEMES, (hidden) =>
      hidden.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/.*$/gm, ''))).trim());
    return ok(cleaned, '✓ 已清除备注');
  },

  singleToMulti(text) {
    const converted = onTextOrJsonString(text, (code) => withProtected(code, SCHEMES, (hidden) =>
      hidden.replace(/\/\/(.*)$/gm, (line, rest) => `/* ${rest.trim()} */`)));
    return ok(converted, '✓ 已转换单行备注为多行备注');
  },
});

// ---- The insert dialog's first set (conditions, page code, browser code) ----
// Each gives the new text or throws; the dialog shows the failure.

const ENCLOSING = ["'", '"', '`', '('];
const QUOTED_KEYS = /(['"]?)([A-Za-z0-9_]+)\1\s*:/g;

function quoteKeys(text) {
  return JSON.parse(text.replace(QUOTED_KEYS, '"$2":'));
}

export const insertTools = Object.freeze({
  convertToJson(text) {
    const whole = tryJson(text);
    if (whole.ok) return compactJson(whole.value);
    const flat = tryJson(text.replace(/[\t\r\n]/g, '').replace(/\s+/g, ' '));
    if (flat.ok) return compactJson(flat.value);
    const trimmed = text.trim();
    if (trimmed.length >= 2 && ENCLOSING.includes(trimmed[0]) && trimmed[0] === trimmed.at(-1)) {
      const inner = tryJson(trimmed.slice(1, -1));
      if (inner.ok) return compactJson(inner.value);
    }
    if (text.includes('{')) return compactJson(quoteKeys(text));
    return JSON.stringify(text);
  },

  formatCode(text) {
    const whole = tryJson(text);
    return indentedJson(whole.ok ? whole.value : quoteKeys(text));
  },

  removeComments(text) {
    return blankRuns(text
      .replace(/(https?:\/\/[^\s'")]*)|\/\/[^\n]+|\/\*[\s\S]*?\*\//g, (match, address) => address ?? '')
      .replace(/[ \t]+\n/g, '\n')).trim();
  },

  singleToMulti(text) {
    return text.replace(/\/\/(.*)$/gm, (line, rest) => `/*${rest} */`);
  },
});

// ---- The insert dialog's second set (conditions, capture commands) ----
// Each gives the new text; a failure or an empty field gives the text unchanged.

const ADDRESSES = /https?:\/\/[^\s'")\]]*/g;

export const insertSecondTools = Object.freeze({
  convertToJson(text) {
    if (!text.trim()) return text;
    if (isObjectLiteral(text)) {
      const literal = tryReadLiteral(text);
      return literal.ok ? compactJson(literal.value) : compactCode(text);
    }
    const json = tryJson(text.trim());
    return json.ok ? compactJson(json.value) : compactCode(text);
  },

  formatCode(text) {
    if (!text.trim()) return text;
    const literal = tryReadLiteral(text);
    if (literal.ok) return indentedJson(literal.value);
    const json = tryJson(text);
    return json.ok ? indentedJson(json.value) : text;
  },

  removeComments(text) {
    return withProtected(text, ADDRESSES, (hidden) =>
      hidden.replace(/\/\/.*$/gm, '').replace(/\/\*[\s\S]*?\*\//g, ''))
      .replace(/\n(?:[^\S\n]*\n)+/g, '\n')
      .trim();
  },

  singleToMulti(text) {
    return text.replace(/\/\/(.*)$/gm, (line, rest) => `/*${rest}*/`);
  },
});

// The tool call a browser-code step sends, as the preview shows it.
export function browserCodePreview(code) {
  const call = { name: 'browser_evaluate', arguments: { function: `(function(){${code.trim()}\n})()` } };
  return `生成的browser_evaluate命令:\n\n${JSON.stringify(call, null, 2)}`;
}
