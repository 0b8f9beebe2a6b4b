'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { findDialogFields, findStepFromFields } = require('../../dist/common/find_step_fields.js');

test('element search dialog: fields from a step and the step from fields', () => {
  // [label, stored filters, position shown, saved selectIndex without change]
  const cases = [
    ['new step', undefined, '1', 0],
    ['number', { selectIndex: 2 }, '3', 2],
    ['text of digits', { selectIndex: '2' }, '3', 2],
    ['reference kept', { selectIndex: '${@.i}' }, '', '${@.i}'],
    ['not a number', { selectIndex: 'x' }, '', 0],
  ];
  for (const [label, filters, position, saved] of cases) {
    const step = filters === undefined ? null : { type: 'find_element', filters: { role: 'button', ...filters }, varName: 'v' };
    const fields = findDialogFields(step);
    assert.equal(fields.position, position, label);
    assert.equal(findStepFromFields(fields, filters?.selectIndex).filters.selectIndex, saved, label);
  }
  const fields = findDialogFields({ filters: { role: '<b>"x"</b>', id: 'kw', className: ' a b ', text: 5 }, varName: '' });
  assert.deepEqual(fields, { position: '1', varName: 'foundRef', role: '<b>"x"</b>', id: 'kw', className: ' a b ', text: '5' });
  const cases2 = [
    [{ position: '0', varName: '@.btn', role: ' ', text: ' 搜索 ' }, { filters: { text: '搜索', selectIndex: 0 }, varName: 'btn' }],
    [{ position: '', varName: '@@.' }, { filters: { selectIndex: 0 }, varName: 'foundRef' }],
    [{ position: '-3', varName: 'x', className: 'a b' }, { filters: { className: 'a b', selectIndex: 0 }, varName: 'x' }],
    [{ position: '2.9', varName: 'x' }, { filters: { selectIndex: 1 }, varName: 'x' }],
  ];
  for (const [input, expected] of cases2) assert.deepEqual(findStepFromFields(input), expected, JSON.stringify(input));
});
