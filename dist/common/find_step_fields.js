// The element search dialog's fields and the step they make: filters shown
// exactly as stored, the selection index counted from 1 in the dialog and
// from 0 in the step.

import { STEP_DEFAULTS } from './steps.js';
import { stripVarPrefix } from './variables.js';
import { plainText } from './value_text.js';

const FILTER_KEYS = Object.freeze(['role', 'id', 'className', 'text']);
const WHOLE_REFERENCE = /^\$\{[^}]+\}$/;

const shown = (value) => (value === undefined || value === null ? '' : plainText(value));
const isReference = (value) => typeof value === 'string' && WHOLE_REFERENCE.test(value.trim());

// The texts of the dialog's fields for a step (null: a new step). A stored
// index that is a reference shows an empty position.
export function findDialogFields(step) {
  const filters = step?.filters !== null && typeof step?.filters === 'object' ? step.filters : {};
  const fields = { position: '1', varName: shown(step?.varName) || STEP_DEFAULTS.findVarName };
  for (const key of FILTER_KEYS) fields[key] = shown(filters[key]);
  const index = filters.selectIndex;
  if (isReference(index)) fields.position = '';
  else if (index !== undefined && index !== null && index !== '') {
    const number = Number(index);
    fields.position = Number.isFinite(number) ? String(number + 1) : '';
  }
  return fields;
}

// The step's `filters` and `varName` from the fields' texts. An empty
// position keeps a stored reference index (`keptIndex`), else counts as 1.
export function findStepFromFields(fields, keptIndex) {
  const filters = {};
  for (const key of FILTER_KEYS) {
    const value = String(fields[key] ?? '').trim();
    if (value !== '') filters[key] = value;
  }
  const position = String(fields.position ?? '').trim();
  const number = Math.trunc(Number(position));
  if (position === '' && isReference(keptIndex)) filters.selectIndex = keptIndex;
  else filters.selectIndex = position !== '' && Number.isFinite(number) ? Math.max(0, number - 1) : 0;
  const varName = stripVarPrefix(String(fields.varName ?? '').trim()).trim() || STEP_DEFAULTS.findVarName;
  return { filters, varName };
}
