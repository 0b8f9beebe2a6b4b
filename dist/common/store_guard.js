// The stores as js_exec code sees them: guarded views that take the code's
// writes while its run, trial or dialog lasts and refuse them afterwards, to
// any depth. What code stores is the data itself, never a view. When the
// run ends, the objects the code itself put in the stores are replaced there
// by copies: its own references, which no view guards, then reach only what
// it left behind (unless the code of a run still going has read them).

import { RUN_TEXTS } from './run_texts.js';
import { defineEntry } from './variables.js';

// Objects and arrays as the stores keep data; maps, sets and dates are
// guarded by their methods; other objects (class instances, whose private
// parts a view cannot reach) are handed out as they are.
function isPlainData(value) {
  if (value === null || typeof value !== 'object') return false;
  if (Array.isArray(value)) return true;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

const isCollection = (value) => value instanceof Map || value instanceof Set;
// The methods of maps and sets that change them, and those that hand out
// their members as iterators.
const COLLECTION_WRITES = new Set(['set', 'add', 'delete', 'clear']);
const COLLECTION_ITERATORS = new Set(['entries', 'keys', 'values', Symbol.iterator]);

// Whether a method of an object that keeps its data in internal slots
// changes it.
const changesSlots = (target, method) =>
  (isCollection(target) ? COLLECTION_WRITES.has(method) : typeof method === 'string' && method.startsWith('set'));

// What such a call writes, as its refusal names it: a map's key or a set's
// member, else the method.
const slotKey = (target, method, args) => (isCollection(target) && method !== 'clear' ? dataOf(args[0]) : method);

const isSlotted = (value) => isCollection(value) || value instanceof Date;

// Every guarded view, by itself: what reaches a store is the data, never a
// view of the code that wrote it, which would refuse later runs' writes.
const viewTargets = new WeakMap();

// The data behind a view (a key or member given to a map or set).
const dataOf = (value) => viewTargets.get(value) ?? value;

// `value` with every guarded view in it replaced by its data.
function unguarded(value, seen = new Set()) {
  const data = dataOf(value);
  if (seen.has(data)) return data;
  if (isPlainData(data)) {
    seen.add(data);
    for (const [key, { value: inner }] of Object.entries(Object.getOwnPropertyDescriptors(data))) {
      const plain = unguarded(inner, seen);
      if (plain !== inner) Reflect.set(data, key, plain);
    }
  } else if (isCollection(data)) {
    seen.add(data);
    unguardMembers(data, seen);
  }
  return data;
}

// A map's or set's members unguarded, in their order.
function unguardMembers(collection, seen) {
  replaceMembers(collection, (member) => unguarded(member, seen));
}

// A map or set is read and refilled by the methods of its kind, never by
// members or methods it has of its own (a "clear" that keeps all, say).
const kindOf = (collection) => (collection instanceof Map ? Map : Set);
const membersOf = (collection) => [...kindOf(collection).prototype.entries.call(collection)];

// Puts `change(member)` in the place of each key, value or member of a map
// or set, keeping their order; a collection nothing changes in stays as it is.
function replaceMembers(collection, change) {
  const members = membersOf(collection);
  const changed = members.map(([key, value]) => [change(key), change(value)]);
  if (changed.every(([key, value], i) => key === members[i][0] && value === members[i][1])) return;
  const { clear, set, add } = kindOf(collection).prototype;
  clear.call(collection);
  for (const [key, value] of changed) {
    if (collection instanceof Map) set.call(collection, key, value);
    else add.call(collection, key);
  }
}

// A copy of `value` in which every plain object, array, map, set and date
// for which shouldCopy(data) holds is copied, members shared stay shared,
// and every guarded view is replaced by its data.
function copied(value, shouldCopy, copies = new Map()) {
  const data = dataOf(value);
  if (data === null || typeof data !== 'object' || !shouldCopy(data)) return data;
  if (copies.has(data)) return copies.get(data);
  const copy = shallowCopy(data);
  if (copy === data) return data;
  copies.set(data, copy);
  if (isPlainData(data)) {
    for (const key of Object.keys(data)) defineEntry(copy, key, copied(data[key], shouldCopy, copies));
  } else if (isCollection(data)) {
    replaceMembers(copy, (member) => copied(member, shouldCopy, copies));
  }
  return copy;
}

// A new object of the data's kind on the data's prototype: a map or set with
// its members, a date with its time, an object or array still empty; what
// the data names for itself ("constructor", a method) never makes it. Other
// objects are not copied.
function shallowCopy(data) {
  return isPlainData(data) || isSlotted(data) ? Object.setPrototypeOf(newOfKind(data), Object.getPrototypeOf(data)) : data;
}

function newOfKind(data) {
  if (Array.isArray(data)) return [];
  if (isCollection(data)) {
    const Kind = kindOf(data);
    return new Kind(Kind.prototype[Symbol.iterator].call(data));
  }
  return data instanceof Date ? new Date(Date.prototype.getTime.call(data)) : {};
}


// `value` with every guarded view in it replaced by its data, the value and
// what it holds left as they are.
export const withoutViews = (value) => copied(value, () => true);

// Objects that a guard still in use hands out as views, counted by guard:
// the code of another run may write into them, so an ending run leaves them
// in place.
const viewedByLiveGuards = new WeakMap();
const countViewed = (target, by) => viewedByLiveGuards.set(target, (viewedByLiveGuards.get(target) ?? 0) + by);

// The guard of one code run: guard(store) gives the store itself for
// reading, and the objects, arrays, maps, sets and dates in it to any depth;
// every kind of write, nested ones included, goes through the check. Each
// object gets one view per code run, so the code sees one object. end(),
// once the run is over, leaves the code's own objects behind (see above).
export function createStoreGuard(closed) {
  const views = new WeakMap();
  const handedOut = [];
  // Objects the code put in the stores, not read from them, and where: at a
  // member of an object or array, or in a map or set.
  const owned = new WeakSet();
  const placed = [];
  const collections = new Set();
  const check = (key) => {
    const reason = closed();
    if (reason !== null) throw new Error(RUN_TEXTS.codeWriteRefused(reason, String(key)));
  };
  const handler = {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver);
      const own = Reflect.getOwnPropertyDescriptor(target, key);
      // A fixed property must read as itself.
      return own && !own.configurable && !own.writable ? value : view(value);
    },
    set(target, key, value) {
      check(key);
      return Reflect.set(target, key, stored(target, key, value));
    },
    defineProperty(target, key, descriptor) {
      check(key);
      const data = 'value' in descriptor ? { ...descriptor, value: stored(target, key, descriptor.value) } : descriptor;
      return Reflect.defineProperty(target, key, data);
    },
    deleteProperty(target, key) {
      check(key);
      return Reflect.deleteProperty(target, key);
    },
    // Object.freeze, seal and preventExtensions lock the object first.
    preventExtensions(target) {
      check('preventExtensions');
      return Reflect.preventExtensions(target);
    },
    // A member read through its descriptor is a view as well.
    getOwnPropertyDescriptor(target, key) {
      const own = Reflect.getOwnPropertyDescriptor(target, key);
      if (own && 'value' in own && (own.configurable || own.writable)) own.value = view(own.value);
      return own;
    },
    setPrototypeOf(target, prototype) {
      check('__proto__');
      return Reflect.setPrototypeOf(target, dataOf(prototype));
    },
  };
  // A map's, set's or date's methods run on the object itself (they reach
  // its data through internal slots, which a view has not); a write is
  // checked first, and members come out as views.
  const slottedHandler = {
    ...handler,
    get(target, key) {
      const member = Reflect.get(target, key, target);
      if (typeof member !== 'function' || key === 'constructor') return member;
      const proxy = views.get(target);
      if (changesSlots(target, key)) {
        return (...args) => {
          check(slotKey(target, key, args));
          const data = args.map((arg) => storedMember(target, arg));
          const result = member.apply(target, data);
          return result === target ? proxy : result;
        };
      }
      if (COLLECTION_ITERATORS.has(key)) return (...args) => viewed(member.apply(target, args));
      if (key === 'forEach') {
        return (callback, thisArg) => target.forEach((value, item) => callback.call(thisArg, view(value), view(item), proxy));
      }
      return (...args) => view(member.apply(target, args.map(dataOf)));
    },
  };
  function* viewed(iterator) {
    for (const item of iterator) yield view(item);
  }
  const guard = (target) => {
    let guarded = views.get(target);
    if (!guarded) {
      guarded = new Proxy(target, isSlotted(target) ? slottedHandler : handler);
      views.set(target, guarded);
      viewTargets.set(guarded, target);
      handedOut.push(target);
      countViewed(target, 1);
    }
    return guarded;
  };
  const view = (value) => (isPlainData(value) || isSlotted(value) ? guard(value) : value);

  // The data of a value the code writes at `key` of `holder`: the objects in
  // it that came from the code, not through a view, are its own.
  function stored(holder, key, value) {
    const data = unguardedOwning(value);
    if (owned.has(data)) placed.push({ holder, key, data });
    return data;
  }
  function storedMember(collection, value) {
    const data = unguardedOwning(value);
    if (owned.has(data)) collections.add(collection);
    return data;
  }
  function unguardedOwning(value) {
    markOwned(value, new Set());
    return unguarded(value);
  }
  function markOwned(value, seen) {
    if (viewTargets.has(value) || seen.has(value) || !(isPlainData(value) || isSlotted(value))) return;
    seen.add(value);
    owned.add(value);
    if (isPlainData(value)) for (const key of Object.keys(value)) markOwned(value[key], seen);
    else if (isCollection(value)) {
      for (const [key, member] of value.entries()) {
        markOwned(key, seen);
        markOwned(member, seen);
      }
    }
  }

  function end() {
    for (const target of handedOut.splice(0)) countViewed(target, -1);
    const leftBehind = (data) => owned.has(data) && !(viewedByLiveGuards.get(data) > 0);
    const copies = new Map();
    const leave = (data) => copied(data, leftBehind, copies);
    for (const { holder, key, data } of placed.splice(0)) {
      const copy = holder[key] === data ? leave(data) : data;
      if (copy !== data) Reflect.set(holder, key, copy);
    }
    for (const collection of collections) replaceMembers(collection, leave);
    collections.clear();
  }

  return { guard: (store) => (store !== null && typeof store === 'object' ? guard(store) : store), end };
}
