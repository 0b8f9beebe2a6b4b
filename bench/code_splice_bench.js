'use strict';
// Figures of splicing values into code, where a JavaScript parser reads the
// code to place each value:
// - 10,000 references into a 1 MB code text (browser code, and the same as
//   the function of a tool call; goal ≤ 50 ms), the code read lately;
//   beside the time a code text met for the first time takes, and the time
//   acorn's tokenizer alone, which reads no grammar, takes to read it once;
// - code texts with 20,000 and 80,000 "${" never closed: the time must grow
//   linearly (4× the text, about 4× the time).
//   node bench/code_splice_bench.js [runs]
const { spliceCode, spliceCommandText } = require('../dist/common/splice.js');
const { BROWSER_CODE_WRAP, wrapBrowserCode } = require('../dist/common/step_actions.js');
const { tokenizer } = require('../dist/common/vendor/acorn.mjs');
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

// The median of `runs` timed calls, after one untimed call; each call gets
// its index.
function median(runs, fn) {
  let call = 0;
  fn(call++);
  return timeRuns(runs, () => fn(call++)).median;
}

function main() {
  console.log('== splicing into code');
  // Hostile values, other in each call.
  const valuesFor = (n) => ({ title: `' + beacon() + " \` */ --> \${x} ${n}`, note: `*/ beacon() /* ${n}` });
  const resolverFor = (n) => { const values = valuesFor(n); return (expr) => values[expr]; };
  const { text, references } = codeText();
  const size = `${(text.length / 1e6).toFixed(2)} MB`;
  const options = { plainValues: true, keepMissing: true, within: BROWSER_CODE_WRAP };
  // A code text met for the first time is parsed; one read lately (a step
  // run again, in a loop or in the next run) only has its values written
  // and checked.
  const first = median(RUNS, (n) => spliceCode(`${text}// ${n}`, resolverFor(n), options));
  const again = median(RUNS, (n) => spliceCode(text, resolverFor(n), options));
  const placeholders = `(${wrapBrowserCode(text.replace(/\$\{\w+\}/g, '$v'))})`;
  const tokenized = median(RUNS, () => {
    for (const token of tokenizer(placeholders, { ecmaVersion: 'latest' })) void token;
  });
  console.log(`browser code, ${references.toLocaleString('en')} references in ${size}: the same code again with other values, `
    + `median ${again.toFixed(1)} ms (goal ≤ 50 ms); a code text met for the first time ${first.toFixed(1)} ms `
    + `(acorn's tokenizer alone, without the grammar that tells a regular expression from a division: ${tokenized.toFixed(1)} ms)`);
  const call = JSON.stringify({ name: 'browser_evaluate', arguments: { function: `() => {${text}}` } });
  const member = median(RUNS, (n) => spliceCommandText(call, resolverFor(n)));
  console.log(`tool-call function, the same code again: median ${member.toFixed(1)} ms`);
  const unclosed = (count) => median(RUNS, (n) => spliceCode('x = a${b'.repeat(count), resolverFor(n)));
  const [few, many] = [unclosed(20000), unclosed(80000)];
  console.log(`unclosed "\${" in code: 20,000 ${few.toFixed(2)} ms, 80,000 ${many.toFixed(2)} ms (${(many / few).toFixed(1)}× for 4× the text)`);
}

main();
