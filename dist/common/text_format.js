// Small text helpers for the pages: escaping, times, sizes and clipping.
// DOM-free, so pages and node tests share them.

const HTML_ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#039;' };

export function escapeHtml(text) {
  if (text === undefined || text === null || text === '') return '';
  return String(text).replace(/[&<>"']/g, (ch) => HTML_ENTITIES[ch]);
}

const pad2 = (n) => String(n).padStart(2, '0');

// Time of day as the Chinese locale writes it: 9:05:03 → "09:05:03".
export function formatTime(date = new Date()) {
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

// Date and time as the Chinese locale writes it: "2024/3/7 09:05:03".
export function formatDateTime(date = new Date()) {
  return `${date.getFullYear()}/${date.getMonth() + 1}/${date.getDate()} ${formatTime(date)}`;
}

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// A byte count for people: 1536 → "1.5 KB"; whole bytes stay whole.
export function formatSize(bytes) {
  let value = Number(bytes);
  if (!Number.isFinite(value) || value < 0) return '-';
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(value >= 100 ? 0 : 1)} ${SIZE_UNITS[unit]}`;
}

const isHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;

// Returns at most `limit` characters, never splitting a surrogate pair.
export function clipText(text, limit) {
  const s = String(text);
  if (s.length <= limit) return s;
  let end = limit;
  if (isHighSurrogate(s.charCodeAt(end - 1))) end--;
  return s.slice(0, end);
}

// Cuts `text` into pieces of at most `size` characters ([start, end] pairs
// that cover it in order): after the last line break of a piece where it has
// one, else mid-line but never inside a surrogate pair. Each search for a
// line break stays inside its piece, so a long text without them is cut in
// one pass.
export function textChunks(text, size) {
  const chunks = [];
  for (let start = 0; start < text.length;) {
    let end = Math.min(text.length, start + size);
    if (end < text.length) {
      const lineEnd = text.slice(start, end).lastIndexOf('\n');
      if (lineEnd >= 0) end = start + lineEnd + 1;
      else if (end - start > 1 && isHighSurrogate(text.charCodeAt(end - 1))) end--;
    }
    chunks.push([start, end]);
    start = end;
  }
  return chunks;
}

// How many lines text[start, end) takes when lines wrap at `perLine` characters.
// The search for line breaks stays inside the part: a long text without
// them is counted in one pass, not once per part.
export function wrappedLineCount(text, start, end, perLine) {
  const part = text.slice(start, end);
  let lines = 0;
  for (let at = 0; at < part.length;) {
    const next = part.indexOf('\n', at);
    const lineEnd = next === -1 ? part.length : next;
    lines += Math.max(1, Math.ceil((lineEnd - at) / perLine));
    at = lineEnd + 1;
  }
  return lines;
}

// `text` cut to `limit` characters with `mark` after it when it was longer.
export function shorten(text, limit, mark = '...') {
  const s = String(text);
  return s.length > limit ? clipText(s, limit) + mark : s;
}

const SEQUENCES = { n: '\n', r: '\r', t: '\t', '"': '"', "'": "'" };

// Turns the escape sequences \n \r \t \" \' written in a text into the
// characters they name, so an answer holding escaped text reads naturally.
export function unescapeSequences(text) {
  return String(text).replace(/\\([nrt"'])/g, (_, ch) => SEQUENCES[ch]);
}

// Control sequences that servers write for a terminal (colours, cursor moves,
// links, window titles): CSI, an introducer, parameter and intermediate bytes
// and a final byte; OSC, an introducer and a text up to BEL or ST. Each comes
// in its 7-bit (ESC-led) and 8-bit form.
const TERMINAL_CODES = /(?:\u001b\[|\u009b)[\u0030-\u003f]*[\u0020-\u002f]*[\u0040-\u007e]|(?:\u001b\]|\u009d)[^\u0007\u001b\u009c]*(?:\u0007|\u001b\\|\u009c)/g;

// `text` as a person reads it, without terminal control sequences.
export function withoutTerminalCodes(text) {
  return String(text).replace(TERMINAL_CODES, '');
}
