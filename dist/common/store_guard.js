// The stores as js_exec code sees them. While the code's run, trial or
// dialog lasts they hand out the data itself: the code reads back its own
// objects, and native methods work on what it reads. When it is over, the
// data the code could reach (what it read, what it stored, and all within)
// is replaced in the stores by copies, so the references it kept reach only
// what it left behind; from then on the stores give it guarded views that
// refuse every write, to any depth. Data that the code of a run still going
// reaches stays in place.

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

// The data reachable from `roots`: the roots and, within plain data, maps
// and sets, their members to any depth.
function reachFrom(roots) {
  const reached = new Set();
  const pending = [...roots];
  while (pending.length > 0) {
    const data = pending.pop();
    if (reached.has(data) || !(isPlainData(data) || isSlotted(data))) continue;
    reached.add(data);
    if (isPlainData(data)) for (const own of Object.values(Object.getOwnPropertyDescriptors(data))) pending.push(own.value);
    else if (isCollection(data)) for (const [key, member] of membersOf(data)) pending.push(key, member);
  }
  return reached;
}

// Replaces, in `stores` to any depth, the data for which shouldCopy(data)
// holds by copies (one per object, so what was shared stays shared). Data in
// `untouched` holds nothing to replace.
function detach(stores, shouldCopy, untouched) {
  const copies = new Map();
  const seen = new Set(untouched);
  const change = (member) => {
    const copy = copied(member, shouldCopy, copies);
    if (copy === member) replaceWithin(member);
    return copy;
  };
  const replaceWithin = (holder) => {
    if (seen.has(holder)) return;
    seen.add(holder);
    if (isPlainData(holder)) {
      for (const [key, own] of Object.entries(Object.getOwnPropertyDescriptors(holder))) {
        if (!('value' in own)) continue;
        const copy = change(own.value);
        if (copy !== own.value) Reflect.set(holder, key, copy);
      }
    } else if (isCollection(holder)) {
      replaceMembers(holder, change);
    }
  };
  for (const store of stores) replaceWithin(store);
}

// Every guard whose code may still act: what each hands out stays in the
// stores when another ends.
const liveGuards = new Set();

// The guard of one code run: guard(store) gives the store to the code as a
// view that hands out its data while the run lasts. Each object gets one
// view, so the code sees one object. end(), once the run is over, leaves the
// data the code reached behind (see above); the guard of a run still going
// whose code may act no more ends with it, so a run's guards end at once.
export function createStoreGuard(closed) {
  const views = new WeakMap();
  const stores = [];
  // The data handed to the code or stored by it while it could act.
  const handedOut = new Set();
  const state = { closed, ended: false, handedOut, stores };
  liveGuards.add(state);

  // Whether the code may act: a run seen over ends the guard.
  const live = () => {
    if (state.ended) return false;
    if (closed() === null) return true;
    end();
    return false;
  };
  const check = (key) => {
    const reason = closed();
    if (reason === null) return;
    end();
    throw new Error(RUN_TEXTS.codeWriteRefused(reason, String(key)));
  };
  const handOut = (read) => {
    if (!live()) return view(read());
    const value = read();
    if (isPlainData(value) || isSlotted(value)) handedOut.add(value);
    return value;
  };
  const handler = {
    get(target, key, receiver) {
      const own = Reflect.getOwnPropertyDescriptor(target, key);
      // A fixed property must read as itself.
      if (own && !own.configurable && !own.writable) return Reflect.get(target, key, receiver);
      return handOut(() => Reflect.get(target, key, receiver));
    },
    set(target, key, value, receiver) {
      // Set on an object made on a view: the write lands on that object.
      if (receiver !== views.get(target)) return Reflect.set(target, key, value, receiver);
      check(key);
      return Reflect.set(target, key, stored(value));
    },
    defineProperty(target, key, descriptor) {
      check(key);
      const data = 'value' in descriptor ? { ...descriptor, value: stored(descriptor.value) } : descriptor;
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
    // A member read through its descriptor is handed out as well.
    getOwnPropertyDescriptor(target, key) {
      const own = Reflect.getOwnPropertyDescriptor(target, key);
      if (own && 'value' in own && (own.configurable || own.writable)) own.value = handOut(() => own.value);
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
          const result = member.apply(target, args.map(stored));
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
    }
    return guarded;
  };
  const view = (value) => (isPlainData(value) || isSlotted(value) ? guard(value) : value);

  // The data of a value the code stores, which it reaches from then on.
  function stored(value) {
    const data = unguarded(value);
    if (isPlainData(data) || isSlotted(data)) handedOut.add(data);
    return data;
  }

  function end() {
    if (state.ended) return;
    const ending = [state];
    state.ended = true;
    liveGuards.delete(state);
    for (const other of liveGuards) {
      if (other.closed() === null || other.ended) continue;
      other.ended = true;
      liveGuards.delete(other);
      ending.push(other);
    }
    const stillReached = reachFrom([...liveGuards].flatMap((other) => [...other.handedOut]));
    const reached = reachFrom(ending.flatMap((one) => [...one.handedOut]));
    detach(new Set(ending.flatMap((one) => one.stores)), (data) => reached.has(data) && !stillReached.has(data), stillReached);
    for (const one of ending) one.handedOut.clear();
  }

  return {
    guard(store) {
      if (store === null || typeof store !== 'object') return store;
      stores.push(store);
      return guard(store);
    },
    // What the code gives back leaves it: data it reached comes out as a
    // view, which takes no write once the run is over.
    handedBack: (value) => (view(value) !== value && reachFrom(handedOut).has(value) ? view(value) : value),
    end,
  };
}
