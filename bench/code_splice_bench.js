'use strict';
// Figures of splicing values into code, where a JavaScript parser reads the
// code to place each value:
// - 10,000 references into a 1 MB code text (browser code, and the same as
//   the function of a tool call; goal ≤ 50 ms);
//   beside the time the parser alone takes to read that code once;
// - code texts with 20,000 and 80,000 "${" never closed: the time must grow
//   linearly (4× the text, about 4× the time).
//   node bench/code_splice_bench.js [runs]
const { spliceCode, spliceCommandText } = require('../dist/common/splice.js');
const { BROWSER_CODE_WRAP, wrapBrowserCode } = require('../dist/common/step_actions.js');
const { parse } = require('../dist/common/vendor/acorn.mjs');
const { timeRuns } = require('./host_proc');

const RUNS = Number(process.argv[2] || 15);
const REFERENCES = 10000;

// Lines of code with references in strings, templates, regular expressions,
// classes and comments, and code around them; about 100 characters for each
// reference.
const FILLER = 'w = [1, 2, 3].map((n) => n * 2 / 3).filter(Boolean).length + Math.max(4, 5) / 6 + box.in / 2;\nv = w;';
const LINES = [
  `s = '\${title}' + n++ / 2; if (s) /"/.test(s); // \${note} and some words\n${FILLER}\n${FILLER}\n`,
  `t = \`<\${title}>\` + {}.k / 1 + "\${title}"; /* \${note}: a comment */ q = s;\n${FILLER}\n`,
  `r = /^[\${title}]+$/v.test(s) || /\${title}/u.test(t) || 5 > 3; u = box.in / 2;\n${FILLER}\n${FILLER}\n`,
];

function codeText() {
  let text = '';
  let references = 0;
  for (let i = 0; references < REFERENCES; i++) {
    const line = LINES[i % LINES.length];
    text += line;
    references += line.split('${').length - 1;
  }
  return { text, references };
}

// The median of `runs` timed calls, after one untimed call.
function median(runs, fn) {
  fn();
  return timeRuns(runs, fn).median;
}

function main() {
  console.log('== splicing into code');
  const values = { title: `' + beacon() + " \` */ --> \${x}`, note: '*/ beacon() /*' };
  const resolve = (expr) => values[expr];
  const { text, references } = codeText();
  const size = `${(text.length / 1e6).toFixed(2)} MB`;
  const code = median(RUNS, () => spliceCode(text, resolve, { plainValues: true, keepMissing: true, within: BROWSER_CODE_WRAP }));
  const placeholders = `(${wrapBrowserCode(text.replace(/\$\{\w+\}/g, '$v'))})`;
  const parsed = median(RUNS, () => parse(placeholders, { ecmaVersion: 'latest' }));
  console.log(`browser code, ${references.toLocaleString('en')} references in ${size}: median ${code.toFixed(1)} ms (goal ≤ 50 ms); `
    + `the parser alone reads it in ${parsed.toFixed(1)} ms`);
  const call = JSON.stringify({ name: 'browser_evaluate', arguments: { function: `() => {${text}}` } });
  const member = median(RUNS, () => spliceCommandText(call, resolve));
  console.log(`tool-call function, the same code: median ${member.toFixed(1)} ms`);
  const unclosed = (count) => median(RUNS, () => spliceCode('x = a${b'.repeat(count), resolve));
  const [few, many] = [unclosed(20000), unclosed(80000)];
  console.log(`unclosed "\${" in code: 20,000 ${few.toFixed(2)} ms, 80,000 ${many.toFixed(2)} ms (${(many / few).toFixed(1)}× for 4× the text)`);
}

main();
