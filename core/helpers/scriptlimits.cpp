// SPDX-License-Identifier: MIT
#include "scriptlimits_p.h"

#include <QJSEngine>

namespace {

// Called with the global object, the object that records a refusal and the limits. The
// originals are kept in this function's scope only, so a script can replace a guard but never
// reach the built-in behind it. A guard reads what it measures once, converted as the built-in
// would convert it, and hands the built-in that value, not the script's object, so that a
// valueOf, toString, getter or proxy cannot answer the built-in otherwise than the guard.
const char guards[] = R"js(
(function (global, refusal, limit, depthLimit, valueLimit, kinds) {
    'use strict';
    var apply = Reflect.apply, construct = Reflect.construct, define = Object.defineProperty;
    var describe = Object.getOwnPropertyDescriptor, protoOf = Object.getPrototypeOf;
    var setProto = Object.setPrototypeOf, ownKeys = Reflect.ownKeys, newObject = Object.create;
    var toText = String, toNumber = Number, toObject = Object, trunc = Math.trunc;
    var isArray = Array.isArray;
    var OriginalProxy = Proxy, OriginalRegExp = RegExp, OriginalMap = Map;
    var call = Function.prototype.call;
    function method(f) { return apply(Function.prototype.bind, call, [f]); }
    var regExpSource = method(describe(RegExp.prototype, 'source').get);
    var bufferLength = method(describe(ArrayBuffer.prototype, 'byteLength').get);
    var typedLength = method(describe(protoOf(Int8Array.prototype), 'length').get);
    var numberValue = method(Number.prototype.valueOf), stringValue = method(String.prototype.valueOf);
    var booleanValue = method(Boolean.prototype.valueOf);
    var codeAt = method(String.prototype.charCodeAt), findText = method(String.prototype.indexOf);
    var slice = method(String.prototype.substring);
    var stripText = method(String.prototype.replace);
    var mapGet = method(Map.prototype.get), mapSet = method(Map.prototype.set);
    var iteratorKey = Symbol.iterator, spreadKey = Symbol.isConcatSpreadable;
    var matchKey = Symbol.match;

    function record(kind, what, amount) {
        if (!describe(refusal, 'what')) {
            define(refusal, 'kind', { value: kind });
            define(refusal, 'what', { value: what });
            define(refusal, 'amount', { value: amount });
        }
        var unit = kind === 'depth' ? ' levels' : kind === 'values' ? ' values' : '';
        throw new RangeError(what + ' asked for ' + amount + unit + ', beyond the limit of '
                             + (kind === 'depth' ? depthLimit : kind === 'values' ? valueLimit : limit));
    }
    function check(what, size) {
        if (size > limit)
            record('size', what, size);
        return size;
    }
    function checkDepth(what, depth) {
        if (depth > depthLimit)
            record('depth', what, depth);
        return depth;
    }
    function whole(n) { n = toNumber(n); return n !== n ? 0 : trunc(n); }
    // ToString, a symbol's TypeError included.
    function text(value) { return typeof value === 'symbol' ? '' + value : toText(value); }
    function coercible(value) { return value === undefined || value === null ? value : text(value); }
    function isObject(value) {
        return (typeof value === 'object' && value !== null) || typeof value === 'function';
    }
    function brand(getter, value) {
        try { getter(value); return true; } catch (e) { return false; }
    }
    function isRegExp(value) {
        return isObject(value) && value !== OriginalRegExp.prototype && brand(regExpSource, value);
    }
    function lengthOf(object) {
        var n = whole(object.length);
        return n < 0 ? 0 : n;
    }
    function append(list, value) {
        define(list, list.length, { value: value, writable: true, enumerable: true, configurable: true });
    }
    // The original is given what prepare returns, [this, [arguments]]: values it converted once
    // and measured, which no valueOf, toString, getter or trap answers again differently.
    function replace(object, name, what, prepare) {
        var original = object[name];
        var guarded = { [name]() {
            var handed = prepare(this, arguments, what, original);
            return isArray(handed) ? apply(original, handed[0], handed[1]) : handed.value;
        } }[name];
        define(guarded, 'length', { value: original.length });
        define(object, name, { configurable: true, writable: true, value: guarded });
    }
    function guard(object, objectName, name, prepare) {
        replace(object, name, objectName + '.' + name, prepare);
    }
    function result(value) { return { value: value }; }

    // Strings.
    guard(String.prototype, 'String.prototype', 'repeat', function (self, args, what) {
        var s = coercible(self), count = whole(args[0]);
        if (typeof s === 'string')
            check(what, s.length * count);
        return [s, [count]];
    });
    function pad(self, args, what) {
        var s = coercible(self), length = whole(args[0]);
        var filler = args[1] === undefined ? undefined : text(args[1]);
        check(what, length);
        return [s, [length, filler]];
    }
    guard(String.prototype, 'String.prototype', 'padStart', pad);
    guard(String.prototype, 'String.prototype', 'padEnd', pad);
    guard(String.prototype, 'String.prototype', 'concat', function (self, args, what) {
        var s = coercible(self), parts = [], size = typeof s === 'string' ? s.length : 0;
        for (var i = 0; i < args.length; ++i) {
            append(parts, text(args[i]));
            size = check(what, size + parts[i].length);
        }
        return [s, parts];
    });

    // Each replacement is made here, once, and the result's length followed as it grows. A
    // replacement text is read once into its literal parts and its references ($&, $`, $', $n),
    // so that each replacement's length is known before it is made.
    function template(replacement, captures) {
        // References are counted by kind, and each kind has one marker in the parts: a
        // replacement's length is then known in a step per kind, and a long replacement text
        // makes few objects for the collector to go through at each replacement.
        var parts = [], fixed = 0, start = 0, literalStart = 0;
        var counts = newObject(null), markers = newObject(null), kinds = [];
        for (;;) {
            var dollar = findText(replacement, '$', start);
            if (dollar < 0 || dollar + 1 === replacement.length)
                break;
            var next = replacement[dollar + 1], reference = undefined, skip = 2;
            if (next === '$' || next === '&' || next === '`' || next === "'") {
                reference = next;
            } else if (next >= '0' && next <= '9') {
                var n = codeAt(next, 0) - 48, two = replacement[dollar + 2];
                if (two >= '0' && two <= '9' && n * 10 + codeAt(two, 0) - 48 <= captures) {
                    n = n * 10 + codeAt(two, 0) - 48;
                    skip = 3;
                }
                reference = n >= 1 && n <= captures ? n : undefined;
            }
            if (reference === undefined) {
                start = dollar + 1;
                continue;
            }
            var literal = slice(replacement, literalStart, dollar) + (reference === '$' ? '$' : '');
            if (literal.length)
                append(parts, literal);
            fixed += literal.length;
            if (reference !== '$') {
                if (!counts[reference]) {
                    counts[reference] = 0;
                    markers[reference] = { reference: reference };
                    append(kinds, reference);
                }
                ++counts[reference];
                append(parts, markers[reference]);
            }
            start = literalStart = dollar + skip;
        }
        var tail = slice(replacement, literalStart);
        append(parts, tail);
        return { parts: parts, fixed: fixed + tail.length, counts: counts, kinds: kinds };
    }
    function referenced(reference, args, captures) {
        var matched = text(args[0]), position = args[captures + 1];
        var subject = text(args[captures + 2]);
        if (reference === '&')
            return matched;
        if (reference === '`')
            return slice(subject, 0, position);
        if (reference === "'")
            return slice(subject, position + matched.length);
        return args[reference] === undefined ? '' : text(args[reference]);
    }
    function replacementLength(made, args, captures) {
        var length = made.fixed;
        for (var i = 0; i < made.kinds.length; ++i)
            length += made.counts[made.kinds[i]] * referenced(made.kinds[i], args, captures).length;
        return length;
    }
    // The function that makes each replacement, or with measureOnly counts it and makes nothing.
    // It throws nothing (the engine's replace leaks its list of matches when the function it is
    // given throws): once the result would pass the limit, it makes empty replacements, and
    // settle() refuses when the replacing is done.
    function replacer(subject, replacement, what, measureOnly) {
        var functional = typeof replacement === 'function';
        var replacementText = functional ? undefined : text(replacement);
        var made, size = typeof subject === 'string' ? subject.length : 0, passed = false;
        function replaceOne(matched) {
            var args = arguments, piece = '';
            if (passed)
                return '';
            if (functional) {
                piece = text(apply(replacement, undefined, args));
                size += piece.length - text(matched).length;
            } else {
                var hasGroups = isObject(args[args.length - 1]);
                var captures = args.length - (hasGroups ? 4 : 3);
                made = made || template(replacementText, captures);
                size += replacementLength(made, args, captures) - text(matched).length;
                if (!measureOnly && size <= limit) {
                    for (var i = 0; i < made.parts.length; ++i) {
                        var part = made.parts[i];
                        piece += typeof part === 'string' ? part
                                                          : referenced(part.reference, args, captures);
                    }
                }
            }
            passed = size > limit;
            return passed ? '' : piece;
        }
        return { replace: replaceOne, passed: function () { return passed; },
                 settle: function (value) { check(what, size); return value; } };
    }
    // A regular expression's replacements are found here, one match at a time by the original
    // exec on a copy of the expression of its own, and made here: the engine would find every
    // match first, out of the watchdog's reach, and leak them when it is stopped meanwhile.
    var regExpExec = method(RegExp.prototype.exec);
    var flagGetters = [['global', 'g'], ['ignoreCase', 'i'], ['multiline', 'm'], ['unicode', 'u'],
                       ['sticky', 'y']];
    function flagOf(expression, name) {
        var getter = describe(RegExp.prototype, name);
        return getter && getter.get ? apply(getter.get, expression, []) : false;
    }
    function replaceMatches(expression, subject, replacement, what, measureOnly) {
        var flags = 'g', global = flagOf(expression, 'global');
        for (var f = 1; f < flagGetters.length; ++f) {
            if (flagOf(expression, flagGetters[f][0]))
                flags += flagGetters[f][1];
        }
        var copy = new OriginalRegExp(regExpSource(expression), flags);
        var made = replacer(subject, replacement, what, measureOnly);
        var replaced = '', last = 0;
        for (;;) {
            var match = regExpExec(copy, subject);
            if (match === null)
                break;
            var args = [];
            for (var i = 0; i < match.length; ++i)
                append(args, match[i]);
            var matched = text(match[0]), position = match.index;
            append(args, position);
            append(args, subject);
            var piece = apply(made.replace, undefined, args);
            if (made.passed())
                break;
            replaced += slice(subject, last, position) + piece;
            last = position + matched.length;
            if (!global)
                break;
            if (!matched.length)
                copy.lastIndex = position + 1;
        }
        made.settle();
        if (global)
            expression.lastIndex = 0;
        return replaced + slice(subject, last);
    }
    guard(String.prototype, 'String.prototype', 'replace', function (self, args, what, original) {
        var subject = coercible(self);
        var search = isRegExp(args[0]) ? args[0] : coercible(args[0]);
        var functional = typeof args[1] === 'function';
        var replacement = functional ? args[1] : text(args[1]);
        // A replacement text is measured first and then made by the engine, which runs no script
        // code for it, from the very texts measured; a function's replacements are made here.
        if (typeof subject === 'string' && isRegExp(search)) {
            if (functional)
                return result(replaceMatches(search, subject, replacement, what, false));
            replaceMatches(search, subject, replacement, what, true);
            return [subject, [search, replacement]];
        }
        // A text is searched for once: one replacement.
        var made = replacer(subject, replacement, what, !functional);
        var value = made.settle(apply(original, subject, [search, made.replace]));
        return functional ? result(value) : [subject, [search, replacement]];
    });
    replace(RegExp.prototype, Symbol.replace, 'RegExp.prototype[Symbol.replace]',
            function (self, args, what, original) {
        var subject = coercible(args[0]);
        if (typeof subject !== 'string' || !isRegExp(self))
            return [self, [subject, args[1]]];
        var replacement = typeof args[1] === 'function' ? args[1] : text(args[1]);
        return result(replaceMatches(self, subject, replacement, what, false));
    });

    // Built-ins that make a value of each element, character or match, or copy each property,
    // one at a time and natively: at most as many values as a result may hold, which they make in
    // a small part of the time limit. Arrays, typed arrays and strings are the objects a script
    // makes that large at once; an object's other properties were each made by the script.
    function checkValues(what, count) {
        if (count > valueLimit)
            record('values', what, count);
        return count;
    }
    function elementsOf(value) {
        if (typeof value === 'string')
            return value.length;
        if (!isObject(value))
            return 0;
        if (brand(typedLength, value))
            return typedLength(value);
        if (brand(stringValue, value))
            return stringValue(value).length;
        return isArray(value) ? lengthOf(value) : 0;
    }
    ['keys', 'values', 'entries', 'getOwnPropertyNames', 'getOwnPropertyDescriptors'].forEach(function (name) {
        if (typeof Object[name] === 'function') {
            guard(Object, 'Object', name, function (self, args, what) {
                checkValues(what, elementsOf(args[0]));
                return [self, args];
            });
        }
    });
    guard(Reflect, 'Reflect', 'ownKeys', function (self, args, what) {
        checkValues(what, elementsOf(args[0]));
        return [self, args];
    });
    guard(Object, 'Object', 'assign', function (self, args, what) {
        var count = 0;
        for (var i = 1; i < args.length; ++i)
            count = checkValues(what, count + elementsOf(args[i]));
        return [self, args];
    });
    // Splitting a text makes a value of each part, a match of each match: the parts are counted
    // where the separator is a text, and a text longer than the limit is refused to a regular
    // expression, whose matches cannot be counted without matching.
    guard(String.prototype, 'String.prototype', 'split', function (self, args, what) {
        var subject = coercible(self), separator = args[0], limit = args[1];
        if (typeof subject !== 'string' || (isObject(separator) && !isRegExp(separator)))
            return [subject, args];
        var most = limit === undefined ? 4294967295 : toNumber(limit) >>> 0;
        if (isRegExp(separator)) {
            checkValues(what, subject.length + 1 < most ? subject.length + 1 : most);
            return [subject, limit === undefined ? [separator] : [separator, most]];
        }
        separator = separator === undefined ? undefined : text(separator);
        var parts = 1;
        if (separator === '') {
            parts = subject.length;
        } else if (separator !== undefined) {
            for (var at = findText(subject, separator, 0); at >= 0 && parts <= valueLimit && parts < most;
                 at = findText(subject, separator, at + separator.length))
                ++parts;
        }
        checkValues(what, parts < most ? parts : most);
        return [subject, limit === undefined ? [separator] : [separator, most]];
    });
    function matches(self, args, what) {
        var subject = coercible(args[0]);
        if (typeof subject === 'string')
            checkValues(what, subject.length + 1);
        return [self, [subject]];
    }
    replace(RegExp.prototype, Symbol.match, 'RegExp.prototype[Symbol.match]', matches);
    replace(RegExp.prototype, Symbol.split, 'RegExp.prototype[Symbol.split]', function (self, args, what) {
        var call = matches(self, [args[0]], what);
        if (args.length > 1)
            append(call[1], args[1]);
        return call;
    });

    // Regular expressions: the engine compiles and matches them by recursion, one level for each
    // group inside another.
    function patternDepth(what, pattern) {
        if (pattern.length <= depthLimit)
            return;
        var depth = 0, deepest = 0;
        for (var i = 0; i < pattern.length; ++i) {
            var c = codeAt(pattern, i);
            if (c === 40 && ++depth > deepest)
                checkDepth(what, deepest = depth);
            else if (c === 41 && depth > 0)
                --depth;
        }
    }
    function regExpArguments(args, what) {
        var pattern = args[0], flags = args[1];
        if (!isRegExp(pattern)) {
            pattern = pattern === undefined ? pattern : text(pattern);
            if (pattern !== undefined)
                patternDepth(what, pattern);
        }
        return [pattern, flags === undefined ? flags : text(flags)];
    }
    // A constructor in the original's place: instances, the prototype and the static members are
    // the original's, so that instanceof and the rest see no difference.
    function constructor(name, prepare, made) {
        var original = global[name];
        var guarded = function () {
            var args = prepare(arguments, name);
            var value = new.target ? construct(original, args) : apply(original, undefined, args);
            return made ? made(value, args) : value;
        };
        define(guarded, 'prototype', { value: original.prototype });
        define(guarded, 'name', { value: name });
        define(guarded, 'length', { value: original.length });
        setProto(guarded, original);
        define(global, name, { configurable: true, writable: true, value: guarded });
        if (original.prototype)
            define(original.prototype, 'constructor', { configurable: true, writable: true, value: guarded });
        return guarded;
    }
    var GuardedRegExp = constructor('RegExp', regExpArguments);
    // Code compiled while the script runs may write regular expressions too: its parentheses are
    // counted as eval() counts the script's. eval made so evaluates in the global scope.
    function codeArguments(args, what) {
        var texts = [];
        for (var i = 0; i < args.length; ++i) {
            var code = typeof args[i] === 'string' || what !== 'eval' ? text(args[i]) : args[i];
            if (typeof code === 'string')
                patternDepth(what, code);
            append(texts, code);
        }
        return texts;
    }
    var originalEval = global.eval;
    var guardedEval = function (code) {
        return apply(originalEval, undefined, codeArguments([code], 'eval'));
    };
    define(guardedEval, 'name', { value: 'eval' });
    define(global, 'eval', { configurable: true, writable: true, value: guardedEval });
    constructor('Function', codeArguments);
    var generatorFunction = protoOf(function* () {}).constructor;
    global.GeneratorFunction = generatorFunction;
    constructor('GeneratorFunction', codeArguments);
    delete global.GeneratorFunction;
    guard(RegExp.prototype, 'RegExp.prototype', 'compile', function (self, args, what) {
        return [self, regExpArguments(args, what)];
    });
    function matching(self, args, what) {
        var pattern = args[0];
        if (pattern === undefined || pattern === null || isRegExp(pattern))
            return [self, [pattern]];
        if (isObject(pattern)) {
            var matcher = pattern[matchKey];
            if (matcher !== undefined && matcher !== null)
                return result(apply(matcher, pattern, [self]));
        }
        return [self, [new GuardedRegExp(text(pattern))]];
    }
    guard(String.prototype, 'String.prototype', 'match', matching);
    guard(String.prototype, 'String.prototype', 'search', matching);

    // Arrays and array-likes. A built-in walks every index below the length it reads, natively and
    // without a look at the watchdog where an index holds nothing: the length is measured once,
    // and held for the built-in in an own data property of an object other than an array (whose
    // length is its own, and answers no script code), so that the built-in reads that very value.
    function pinned(object, key, value, run) {
        var own = describe(object, key);
        if (own && !own.configurable) {
            if (describe(own, 'value') && own.value === value)
                return run();
            throw new TypeError('The property ' + text(key) + ' cannot be held for a built-in');
        }
        define(object, key, { value: value, writable: true, configurable: true });
        try {
            return run();
        } finally {
            var now = describe(object, key);
            if (own)
                define(object, key, own);
            else
                delete object[key];
            if (now && now.value !== value)
                object[key] = now.value;
        }
    }
    // As pinned, for each of objects, of a property the built-in only reads.
    function pinnedAll(objects, key, value, run) {
        var restore = [];
        try {
            for (var i = 0; i < objects.length; ++i) {
                var own = describe(objects[i], key);
                if (own && !own.configurable) {
                    if (describe(own, 'value') && own.value === value)
                        continue;
                    throw new TypeError('The property ' + text(key) + ' cannot be held for a built-in');
                }
                define(objects[i], key, { value: value, writable: true, configurable: true });
                append(restore, { object: objects[i], own: own });
            }
            return run();
        } finally {
            for (var j = restore.length - 1; j >= 0; --j) {
                if (restore[j].own)
                    define(restore[j].object, key, restore[j].own);
                else
                    delete restore[j].object[key];
            }
        }
    }
    // A proxy that answers as an array has a length of its target's, which the proxy may answer
    // anew: it is not walked.
    function ownArray(value) { return kinds.isOwnArray(value); }
    function walking(self, args, what, original) {
        if (self === undefined || self === null)
            return [self, args];
        var object = toObject(self);
        var length = check(what, lengthOf(object));
        if (ownArray(object))
            return [object, args];
        if (isArray(object))
            throw new TypeError(what + ' does not walk a proxy of an array');
        return result(pinned(object, 'length', length, function () {
            return apply(original, object, args);
        }));
    }
    guard(Array.prototype, 'Array.prototype', 'join', function (self, args, what) {
        if (self === undefined || self === null)
            return [self, args];
        var object = toObject(self);
        var separator = args[0] === undefined ? ',' : text(args[0]);
        var length = check(what, lengthOf(object));
        var size = check(what, length > 0 ? (length - 1) * separator.length : 0);
        var joined = '';
        for (var i = 0; i < length; ++i) {
            var element = object[i];
            var part = element === undefined || element === null ? '' : text(element);
            size = check(what, size + part.length);
            joined = i ? joined + separator + part : part;
        }
        return result(joined);
    });
    // Each array and spreadable object is measured, an object is copied into an array, and every
    // other is held unspreadable, as it was measured.
    guard(Array.prototype, 'Array.prototype', 'concat', function (self, args, what, original) {
        var parts = [], size = 0, held = [];
        for (var i = -1; i < args.length; ++i) {
            var part = i < 0 ? toObject(self) : args[i];
            if (isObject(part)) {
                var spreadable = part[spreadKey];
                if (ownArray(part)) {
                    size = check(what, size + lengthOf(part));
                } else if (spreadable || isArray(part)) {
                    var length = check(what, size + lengthOf(part)) - size;
                    size += length;
                    var copy = [];
                    copy.length = length;
                    for (var k = 0; k < length; ++k) {
                        if (k in part)
                            define(copy, k, { value: part[k], writable: true, enumerable: true, configurable: true });
                    }
                    part = copy;
                } else {
                    size = check(what, size + 1);
                    append(held, part);
                }
            } else {
                size = check(what, size + 1);
            }
            if (i >= 0)
                append(parts, part);
            else
                self = part;
        }
        return result(pinnedAll(held, spreadKey, false, function () {
            return apply(original, self, parts);
        }));
    });
    ownKeys(Array.prototype).forEach(function (name) {
        var original = Array.prototype[name];
        if (typeof original !== 'function' || name === 'constructor' || name === 'join'
            || name === 'concat' || name === 'toString' || name === 'keys' || name === 'values'
            || name === 'entries' || name === iteratorKey)
            return;
        // sort works on the elements an array holds, not on its length, and on an array only.
        replace(Array.prototype, name, 'Array.prototype.' + text(name),
                name === 'sort' ? function (self, args, what) {
                    if (self !== undefined && self !== null)
                        check(what, lengthOf(toObject(self)));
                    return [self, args];
                } : walking);
    });
    guard(Array, 'Array', 'from', function (self, args, what, original) {
        // The engine takes a mapping function given as undefined for one that is not a function.
        var items = args[0], call = [items];
        for (var i = 1; i < args.length; ++i)
            append(call, args[i]);
        if (!isObject(items))
            return [self, call];
        var iterate = items[iteratorKey];
        var length = iterate === undefined || iterate === null ? check(what, lengthOf(items)) : undefined;
        return result(pinned(items, iteratorKey, iterate, function () {
            if (length === undefined)
                return apply(original, self, call);
            return pinned(items, 'length', length, function () { return apply(original, self, call); });
        }));
    });
    var guardedFrom = Array.from;

    // Buffers and typed arrays: their constructors in the originals' places, with the instances,
    // prototypes and static members of the originals.
    function sized(name, bytesPerElement) {
        constructor(name, function (args) {
            var first = args[0];
            if (!isObject(first)) {
                var count = whole(first);
                check(name, count * bytesPerElement);
                return [count];
            }
            if (brand(bufferLength, first))
                return args;
            if (brand(typedLength, first)) {
                check(name, typedLength(first) * bytesPerElement);
                return [first];
            }
            // Made an array of first, read once, and measured as that.
            var iterate = first[iteratorKey];
            var from = function () { return apply(guardedFrom, Array, [first]); };
            var length = iterate === undefined || iterate === null ? lengthOf(first) : undefined;
            if (length !== undefined)
                check(name, length * bytesPerElement);
            var elements = length === undefined ? from() : pinned(first, 'length', length, from);
            check(name, elements.length * bytesPerElement);
            return [elements];
        });
    }
    sized('ArrayBuffer', 1);
    sized('Int8Array', 1); sized('Uint8Array', 1); sized('Uint8ClampedArray', 1);
    sized('Int16Array', 2); sized('Uint16Array', 2);
    sized('Int32Array', 4); sized('Uint32Array', 4); sized('Float32Array', 4);
    sized('Float64Array', 8);

    // Chains the engine follows by recursion: a proxy of a proxy, a function bound from a bound
    // one. Each knows its length, one more than the longest it was made of, in a Map: the
    // engine's WeakMap crashes in a lookup once a garbage collection has run over its keys.
    var chains = new OriginalMap();
    function chained(what, parts) {
        var depth = 0;
        for (var i = 0; i < parts.length; ++i) {
            var d = isObject(parts[i]) ? mapGet(chains, parts[i]) : undefined;
            if (d !== undefined && d > depth)
                depth = d;
        }
        return checkDepth(what, depth + 1);
    }
    var proxyDepth = 0;
    constructor('Proxy', function (args, what) {
        proxyDepth = chained(what, [args[0], args[1]]);
        return [args[0], args[1]];
    }, function (proxy) {
        mapSet(chains, proxy, proxyDepth);
        return proxy;
    });
    var revocable = Proxy.revocable;
    replace(Proxy, 'revocable', 'Proxy.revocable', function (self, args, what) {
        var depth = chained(what, [args[0], args[1]]);
        var made = apply(revocable, self, [args[0], args[1]]);
        mapSet(chains, made.proxy, depth);
        return result(made);
    });
    replace(Function.prototype, 'bind', 'Function.prototype.bind', function (self, args, what, original) {
        var depth = chained(what, [self]);
        var bound = apply(original, self, args);
        mapSet(chains, bound, depth);
        return result(bound);
    });

    // JSON.stringify recurses natively into each array and object, and its indentation grows with
    // the depth. The guard walks the value itself, without recursion, as JSON.stringify would:
    // toJSON, the replacer (with the holder the engine does not give it) and the property list
    // applied, and hands the engine a copy of plain arrays and objects of measured depth and size.
    var objectKeys = Object.keys;
    var unescaped = /[^\u0000-\u001f"\\\ud800-\udfff]+/g;
    function primitiveOf(value) {
        if (!isObject(value))
            return value;
        if (brand(numberValue, value))
            return toNumber(value);
        if (brand(stringValue, value))
            return text(value);
        if (brand(booleanValue, value))
            return booleanValue(value);
        return value;
    }
    function member(holder, key, value, replacer) {
        if (isObject(value)) {
            var toJSON = value.toJSON;
            if (typeof toJSON === 'function')
                value = apply(toJSON, value, [key]);
        }
        if (replacer)
            value = apply(replacer, holder, [key, value]);
        return primitiveOf(value);
    }
    function serialized(value) {
        return value === null || typeof value === 'boolean' || typeof value === 'number'
            || typeof value === 'string';
    }
    function plainCopy(value, replacer, keys, gap, what) {
        // The engine writes each array and object into a text of its own and copies that into
        // the text of the one it is in: a value's text, its indentation included, is counted once
        // for each level it is copied through.
        // The arrays and objects being copied, outermost first, up to top: a circular structure is
        // found among them (the engine's Set reads past its memory when an entry is deleted from
        // a full table).
        var size = 0, path = [], top = 0;
        function count(key, value, depth) {
            var chars = gap * depth + 8 + key.length;
            if (typeof value === 'string')
                chars += value.length + 2 + 5 * stripText(value, unescaped, '').length;
            else
                chars += typeof value === 'number' ? 24 : 5;
            size = check(what, size + chars * (depth + 1));
        }
        function open(source, depth) {
            checkDepth(what, depth);
            for (var level = 0; level < top; ++level) {
                if (path[level].source === source)
                    throw new TypeError('JSON.stringify cannot convert a circular structure');
            }
            var names = [];
            if (isArray(source)) {
                var length = check(what, lengthOf(source));
                for (var i = 0; i < length; ++i)
                    append(names, text(i));
            } else {
                names = keys || objectKeys(source);
            }
            var frame = { source: source, copy: isArray(source) ? [] : newObject(null),
                          names: names, next: 0 };
            define(path, depth - 1, { value: frame, writable: true, configurable: true });
            top = depth;
            return frame.copy;
        }
        var holder = newObject(null);
        define(holder, '', { value: value, enumerable: true });
        var root = member(holder, '', value, replacer);
        count('', root, 0);
        if (!isObject(root) || typeof root === 'function')
            return root;
        var copy = open(root, 1);
        while (top) {
            var frame = path[top - 1];
            if (frame.next === frame.names.length) {
                --top;
                continue;
            }
            var name = frame.names[frame.next++];
            var item = member(frame.source, name, frame.source[name], replacer);
            count(name, item, top);
            if (isObject(item) && typeof item !== 'function')
                item = open(item, top + 1);
            else if (!serialized(item))
                item = isArray(frame.source) ? null : undefined;
            if (item !== undefined)
                define(frame.copy, name, { value: item, writable: true, enumerable: true, configurable: true });
        }
        return copy;
    }
    replace(JSON, 'stringify', 'JSON.stringify', function (self, args, what, original) {
        var replacer = typeof args[1] === 'function' ? args[1] : undefined;
        var keys;
        if (!replacer && isArray(args[1])) {
            keys = [];
            var count = check(what, lengthOf(args[1]));
            for (var i = 0; i < count; ++i) {
                var key = primitiveOf(args[1][i]);
                if (typeof key === 'string' || typeof key === 'number')
                    append(keys, text(key));
            }
        }
        var space = primitiveOf(args[2]);
        var gap = typeof space === 'number' ? whole(space)
                : typeof space === 'string' ? space.length : 0;
        var copy = plainCopy(args[0], replacer, keys, gap < 0 ? 0 : gap > 10 ? 10 : gap, what);
        // The copy's arrays inherit from Array.prototype, where a script may have put a toJSON.
        return result(pinned(Array.prototype, 'toJSON', undefined, function () {
            return apply(original, undefined, [copy, undefined, space]);
        }));
    });
})
)js";

} // namespace

// Installs the guards on this engine and keeps m_refusal, an empty object of the engine's that is
// handed to the guards. The first guard to refuse defines three read-only properties on it: its
// kind ('size', 'depth' or 'values'), the name of what it guarded, and the amount asked for. Later
// refusals leave these as they are. The guards keep as originals whatever the global built-ins
// hold at install time, so a built-in that a script replaced earlier would be kept in the
// original's place.
ScriptLimits::ScriptLimits(QJSEngine &engine) : m_refusal(engine.newObject())
{
    // The text is one parenthesized function expression, so evaluating it defines nothing globally
    // and yields the install function itself. A syntax error in it comes back as an error value,
    // which is then taken as the result without any call. The install function runs in strict mode
    // and copies every helper it relies on (Reflect.apply, the prototype getters, Map, String)
    // into its own scope once. A script that later replaces one of those cannot redirect a guard.
    QJSValue install = engine.evaluate(QString::fromLatin1(guards));
    // The arguments follow the install function's parameters in order. First comes the global
    // object whose built-ins are replaced, then the refusal record. Next is the size limit
    // (characters of a string, elements of an array, bytes of a buffer), then the nesting limit,
    // then the limit on values made by one call. The ScriptKinds object is parented to the engine
    // and destroyed with it. The guards ask its isOwnArray to tell an array from a proxy answering
    // as one; a guard that walks indices throws a TypeError for such a proxy.
    const QJSValue installed = install.isError()
        ? install
        : install.call({ engine.globalObject(), m_refusal, QJSValue(sizeLimit),
                         QJSValue(depthLimit), QJSValue(valueLimit),
                         engine.newQObject(new ScriptKinds(&engine)) });
    // A guard that throws while being installed stops the install at that point. The built-ins
    // replaced before it stay guarded, the rest keep their originals, and the thrown text is kept
    // in m_installError.
    if (installed.isError())
        m_installError = installed.toString();
}

// Describes the first refusal in words for the host, or returns an empty string while no guard has
// refused. The guard's own RangeError carries a shorter text, and a script may catch and discard
// it. The record on m_refusal stays, so this still reports that a limit was reached. For example,
// with sizeLimit below five billion, 'x'.repeat(5e9) records kind 'size', what
// 'String.prototype.repeat' and amount 5000000000, which is one character times the truncated
// count.
QString ScriptLimits::refusal() const
{
    // Every guard records 'what' as a string, a name such as 'Array.prototype.map', 'RegExp' or
    // 'eval'. Anything else here therefore means nothing was recorded.
    const QJSValue what = m_refusal.property(QStringLiteral("what"));
    if (!what.isString())
        return QString();
    // The amount is formatted without fraction or exponent so that large counts read in full, 5e9
    // as 5000000000 rather than 5e+09. The guards compute amounts from truncated counts, lengths
    // and sums of them, so they are whole numbers. An infinite count such as repeat(Infinity)
    // records Infinity, which this formats as the text for infinity.
    const QString amount
        = QString::number(m_refusal.property(QStringLiteral("amount")).toNumber(), 'f', 0);
    // Only 'depth' and 'values' get texts of their own; the guards record 'size' for every other
    // refusal, and it falls through to the last text.
    const QString kind = m_refusal.property(QStringLiteral("kind")).toString();
    // Depth refusals come from parentheses in a regular expression or in code given to eval,
    // Function or the generator function constructor, from chains of proxies and bound functions,
    // and from JSON.stringify levels. A pattern is scanned only when it is longer than depthLimit,
    // since a shorter one cannot nest deeper than that. Each '(' counts one level up and each ')'
    // one down, so '((a)|(b))' reaches a depth of 2.
    if (kind == QLatin1String("depth")) {
        return QStringLiteral("%1 asked for %2 levels, beyond the limit of %3 levels of nesting")
            .arg(what.toString(), amount, QString::number(depthLimit));
    }
    // Value refusals come from Object.keys and its kin, Reflect.ownKeys, Object.assign, split and
    // the RegExp match and split symbols. For a text separator, split counts occurrences and stops
    // once the count passes valueLimit or reaches the call's own limit, so 'a,b,c'.split(',')
    // counts 3. An empty separator counts one part per UTF-16 unit. A regular expression is
    // charged the subject's length plus one, capped by the limit argument.
    if (kind == QLatin1String("values")) {
        return QStringLiteral("%1 asked for %2 values, beyond the limit of %3 values")
            .arg(what.toString(), amount, QString::number(valueLimit));
    }
    // Size refusals cover strings, replacements, arrays, buffers and typed arrays, and the text
    // JSON.stringify builds, hence the general unit. JSON.stringify charges each value once for
    // every level its text is copied through. For instance, the string 'ab' under key 'k' at depth
    // 1 with a gap of 2 adds (2·1 + 8 + 1 + 2 + 2) × 2 = 30.
    return QStringLiteral("%1 asked for %2, beyond the limit of %3 characters, elements or bytes")
        .arg(what.toString(), amount, QString::number(sizeLimit));
}
