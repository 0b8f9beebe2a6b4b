// Where in JavaScript code a spliced value lands, and how it is written there
// so that it stays the text it is. Code is read as the user wrote it, a
// reference being one opaque operand: a value never changes how the code
// after it is read, so nothing inserted is ever taken for code.
//
// Contexts:
//   'code'           outside strings: the value goes in as it is (there the
//                    user writes code)
//   "'" '"' '`'      inside a string of that quote: escaped for it
//   'regex'          inside a regular expression literal: every character of
//                    the value matches itself
//   'line-comment'   inside // …: line breaks become blanks
//   'block-comment'  inside /* … */: the value cannot end the comment
//
// Reading is lexical and conservative: a "/" after a name, a number, ")" or
// "]" divides, anywhere else it starts a regular expression, and after "}"
// too (a statement block ends more often than an object literal).

const WORD_CHAR = /[\p{ID_Continue}$\u200c\u200d]/u;
const SPACE = /\s/;
// Words after which an expression begins, so that "/" starts a regular expression.
const EXPRESSION_KEYWORDS = new Set([
  'return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void', 'throw', 'case', 'do', 'else', 'yield', 'await',
]);
const LINE_BREAKS = new Set(['\n', '\r', '\u2028', '\u2029']);
// In each mode but code, the next character that can change the reading
// (with no escape or pending character waiting): all before it is skipped.
const NEXT_SPECIAL = Object.freeze({
  "'": /['\\]/g,
  '"': /["\\]/g,
  '`': /[`$\\]/g,
  regex: /[\\/[\]\n\r\u2028\u2029]/g,
  'line-comment': /[\n\r\u2028\u2029]/g,
  'block-comment': /\*/g,
});

// Character tests of the code reader, ASCII first: it reads every character.
function isWordChar(char) {
  const code = char.charCodeAt(0);
  // Halves of a character beyond the first plane: read as part of a name.
  if (code >= 0xd800 && code <= 0xdfff) return true;
  if (code >= 128) return WORD_CHAR.test(char);
  return (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 48 && code <= 57) || code === 95 || code === 36;
}

function isSpace(char) {
  return char === ' ' || char === '\t' || char === '\n' || char === '\r' || (char.charCodeAt(0) >= 128 && SPACE.test(char));
}

// Line breaks by their escapes; every other special character after a backslash.
const LINE_ESCAPES = Object.freeze({
  '\n': '\\n',
  '\r': '\\r',
  '\u2028': '\\u2028',
  '\u2029': '\\u2029',
});
const QUOTED_SPECIALS = Object.freeze({
  "'": /['\\\n\r\u2028\u2029]/g,
  '"': /["\\\n\r\u2028\u2029]/g,
  // "$" and "{" too, so that no "${" can form, with the code's own
  // characters beside the value included.
  '`': /[`$\\{\n\r\u2028\u2029]/g,
});
const REGEX_SPECIALS = /[\\/^$.*+?()[\]{}|\n\r\u2028\u2029]/g;
const escapeChar = (char) => LINE_ESCAPES[char] ?? `\\${char}`;

// The value written for its context. `afterBackslash`: the code has an odd
// backslash just before the reference, which escapes the first character
// written; a "$" (itself in every quoted context and in a regular
// expression) takes that escape.
function codeValueText(value, context, { afterBackslash = false } = {}) {
  if (Object.hasOwn(QUOTED_SPECIALS, context)) {
    const escaped = value.replace(QUOTED_SPECIALS[context], escapeChar);
    return afterBackslash ? `$${escaped}` : escaped;
  }
  if (context === 'regex') {
    // An empty group: "//" would start a comment.
    if (value === '') return afterBackslash ? '$' : '(?:)';
    const escaped = value.replace(REGEX_SPECIALS, escapeChar);
    return afterBackslash ? `$${escaped}` : escaped;
  }
  if (context === 'line-comment') return value.replace(/[\n\r\u2028\u2029]/g, ' ');
  // A blank after every "*" and before a leading "/": no "*/" can form, with
  // the comment's own characters beside the value included.
  if (context === 'block-comment') return value.replace(/\*/g, '* ').replace(/^\//, ' /');
  return value;
}

// Reads code as it is fed, piece by piece, and tells the context at each
// point. feed(text) reads code; write(value) gives a value as written at the
// point after what was read; reference() reads one reference there, as an
// operand in code, else as part of the string, comment or regular expression.
export class CodeReader {
  mode = 'code';
  // In code: whether a "/" here starts a regular expression.
  regexAllowed = true;
  // In code: the word being read (its end decides regexAllowed).
  word = '';
  // A backslash read inside a string or a regular expression, waiting for its character.
  escaping = false;
  // A "/" read in code, waiting for the next character; "*" in a block
  // comment; "$" in a template.
  pending = '';
  inClass = false;
  // Open braces of each template substitution being read, innermost last.
  substitutions = [];

  feed(text) {
    for (let at = 0; at < text.length; at += 1) {
      if (this.mode !== 'code' && !this.escaping && this.pending === '') {
        const special = NEXT_SPECIAL[this.mode];
        special.lastIndex = at;
        if (special.exec(text) === null) return;
        at = special.lastIndex - 1;
      }
      this.readChar(text[at]);
    }
  }

  write(value) {
    return codeValueText(value, this.context, { afterBackslash: this.escaping });
  }

  reference() {
    if (this.mode === 'code' && this.pending === '/') {
      this.pending = '';
      if (this.regexAllowed) {
        this.mode = 'regex';
        this.inClass = false;
        return;
      }
    }
    if (this.mode === 'code') {
      this.endWord();
      this.regexAllowed = false;
      return;
    }
    // The value was written so that it leaves the string, comment or
    // regular expression open and takes any escape in waiting.
    this.escaping = false;
    this.pending = '';
  }

  get context() {
    if (this.mode === 'code' && this.pending === '/') return this.regexAllowed ? 'regex' : 'code';
    return this.mode;
  }

  readChar(char) {
    const { mode } = this;
    if (mode === 'code') {
      if (this.pending === '/') this.readAfterSlash(char);
      else this.readCode(char);
    } else if (mode === '`') {
      this.readTemplate(char);
    } else if (mode === "'" || mode === '"') {
      this.readQuoted(char);
    } else if (mode === 'regex') {
      this.readRegex(char);
    } else {
      this.readComment(char);
    }
  }

  endWord() {
    if (this.word === '') return;
    this.regexAllowed = EXPRESSION_KEYWORDS.has(this.word);
    this.word = '';
  }

  readCode(char) {
    if (isWordChar(char)) {
      this.word += char;
      return;
    }
    this.endWord();
    const { substitutions } = this;
    if (char === '/') {
      this.pending = '/';
    } else if (char === "'" || char === '"' || char === '`') {
      this.mode = char;
    } else if (char === '{') {
      if (substitutions.length > 0) substitutions[substitutions.length - 1] += 1;
      this.regexAllowed = true;
    } else if (char === '}') {
      const depth = substitutions.length > 0 ? substitutions[substitutions.length - 1] : -1;
      if (depth === 0) {
        substitutions.pop();
        this.mode = '`';
      } else {
        if (depth > 0) substitutions[substitutions.length - 1] = depth - 1;
        this.regexAllowed = true;
      }
    } else if (char === ')' || char === ']') {
      this.regexAllowed = false;
    } else if (!isSpace(char)) {
      this.regexAllowed = true;
    }
  }

  // The character after a "/" in code.
  readAfterSlash(char) {
    this.pending = '';
    if (char === '/') {
      this.mode = 'line-comment';
    } else if (char === '*') {
      this.mode = 'block-comment';
    } else if (this.regexAllowed) {
      this.mode = 'regex';
      this.inClass = false;
      this.readRegex(char);
    } else {
      this.regexAllowed = true;
      this.readCode(char);
    }
  }

  readQuoted(char) {
    if (this.escaping) {
      this.escaping = false;
    } else if (char === '\\') {
      this.escaping = true;
    } else if (char === this.mode) {
      this.mode = 'code';
      this.regexAllowed = false;
    }
  }

  readTemplate(char) {
    if (this.pending === '$') {
      this.pending = '';
      if (char === '{') {
        this.substitutions.push(0);
        this.mode = 'code';
        this.regexAllowed = true;
        return;
      }
    }
    if (!this.escaping && char === '$') this.pending = '$';
    else this.readQuoted(char);
  }

  readRegex(char) {
    if (this.escaping) {
      this.escaping = false;
    } else if (char === '\\') {
      this.escaping = true;
    } else if (LINE_BREAKS.has(char)) {
      // Not a regular expression after all; the code is broken anyway.
      this.mode = 'code';
      this.regexAllowed = true;
    } else if (this.inClass) {
      if (char === ']') this.inClass = false;
    } else if (char === '[') {
      this.inClass = true;
    } else if (char === '/') {
      this.mode = 'code';
      this.regexAllowed = false;
    }
  }

  readComment(char) {
    if (this.mode === 'line-comment') {
      if (LINE_BREAKS.has(char)) this.mode = 'code';
      return;
    }
    if (this.pending === '*' && char === '/') this.mode = 'code';
    this.pending = char === '*' ? '*' : '';
  }
}
