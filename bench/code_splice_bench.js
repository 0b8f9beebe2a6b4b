'use strict';
// Figures of splicing values into code, where a JavaScript parser reads the
// code to place each value:
// - 10,000 references into a 1 MB code text (browser code, and the same as
//   the function of a tool call; goal ≤ 50 ms): in a run whose script's code
//   was read ahead (when the script loaded or changed), and the same code
//   again with other values; beside the time that reading ahead takes, off
//   the run, and the time acorn's tokenizer alone, which reads no grammar,
//   takes to read the code once;
// - code texts with 20,000 and 80,000 "${" never closed, and tool-call texts
//   with as many strings each holding one: the time must grow linearly (4×
//   the text, about 4× the time).
//   node bench/code_splice_bench.js [runs]
const { spliceCode, spliceCommandText } = require('../dist/common/splice.js');
const { BROWSER_CODE_WRAP, wrapBrowserCode } = require('../dist/common/step_actions.js');
const { readCodeAhead } = require('../dist/common/code_ahead.js');
const { tokenizer } = require('../dist/common/vendor/acorn.mjs');
const { percentile, timeRuns } = require('./host_proc');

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
// its index. timedByCall: each call gives its own time (of its timed part).
function median(runs, fn, { timedByCall = false } = {}) {
  let call = 0;
  fn(call++);
  if (!timedByCall) return timeRuns(runs, () => fn(call++)).median;
  return percentile(Array.from({ length: runs }, () => fn(call++)).sort((a, b) => a - b), 50);
}

function main() {
  console.log('== splicing into code');
  // Hostile values, other in each call.
  const valuesFor = (n) => ({ title: `' + beacon() + " \` */ --> \${x} ${n}`, note: `*/ beacon() /* ${n}` });
  const resolverFor = (n) => { const values = valuesFor(n); return (expr) => values[expr]; };
  const { text, references } = codeText();
  const size = `${(text.length / 1e6).toFixed(2)} MB`;
  const options = { plainValues: true, keepMissing: true, within: BROWSER_CODE_WRAP };
  // A script's code is read ahead, off the run; the run's first splice into
  // it, and a step run again (in a loop or in the next run), only have their
  // values written and checked.
  const stepFor = (n) => ({ type: 'browser_js', code: `${text}// ${n}` });
  const ahead = median(RUNS, (n) => readCodeAhead([stepFor(n)]));
  const inRun = median(RUNS, (n) => {
    const step = stepFor(`run ${n}`);
    readCodeAhead([step]);
    const started = performance.now();
    spliceCode(step.code, resolverFor(n), options);
    return performance.now() - started;
  }, { timedByCall: true });
  const again = median(RUNS, (n) => spliceCode(text, resolverFor(n), options));
  const placeholders = `(${wrapBrowserCode(text.replace(/\$\{\w+\}/g, '$v'))})`;
  const tokenized = median(RUNS, () => {
    for (const token of tokenizer(placeholders, { ecmaVersion: 'latest' })) void token;
  });
  console.log(`browser code, ${references.toLocaleString('en')} references in ${size}: spliced in a run, `
    + `median ${inRun.toFixed(1)} ms (goal ≤ 50 ms); the same code again with other values ${again.toFixed(1)} ms; `
    + `reading the code ahead, off the run, when its script loads or changes ${ahead.toFixed(1)} ms `
    + `(acorn's tokenizer alone, without the grammar that tells a regular expression from a division: ${tokenized.toFixed(1)} ms)`);
  const call = JSON.stringify({ name: 'browser_evaluate', arguments: { function: `() => {${text}}` } });
  const member = median(RUNS, (n) => spliceCommandText(call, resolverFor(n)));
  console.log(`tool-call function, the same code again: median ${member.toFixed(1)} ms`);
  const linear = (label, splice) => {
    const [few, many] = [20000, 80000].map((count) => median(RUNS, (n) => splice(count, resolverFor(n))));
    console.log(`${label}: 20,000 ${few.toFixed(2)} ms, 80,000 ${many.toFixed(2)} ms (${(many / few).toFixed(1)}× for 4× the text)`);
  };
  linear('unclosed "${" in code', (count, resolve) => spliceCode('x = a${b'.repeat(count), resolve));
  // A capture step keeps a reference without a value as written.
  linear('tool-call strings each holding a "${" left open', (count, resolve) => spliceCommandText(
    `{"name":"browser_evaluate","arguments":{${'"k":"${a",'.repeat(count)}"function":"() => '\${title}'"}}`, resolve, { keepMissing: true }));
}

main();
