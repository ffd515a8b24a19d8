// SPDX-License-Identifier: MIT
#include "scriptlimits_p.h"

#include <QJSEngine>

namespace {

// Called with the global object, the object that records a refusal and the limit. The
// originals are kept in this function's scope only, so a script can replace a guard but never
// reach the built-in behind it.
const char guards[] = R"js(
(function (global, refusal, limit) {
    'use strict';
    var apply = Reflect.apply, construct = Reflect.construct, define = Object.defineProperty;
    var toText = String, toNumber = Number, trunc = Math.trunc, Buffer = ArrayBuffer;
    function whole(n) { n = toNumber(n); return n !== n ? 0 : trunc(n); }
    function check(what, size) {
        if (size > limit) {
            refusal.what = what;
            refusal.size = size;
            throw new RangeError(what + ' asked for ' + size + ', beyond the limit of ' + limit);
        }
    }
    function method(object, objectName, name, measure) {
        var original = object[name];
        var what = objectName + '.' + name;
        define(object, name, { configurable: true, writable: true, value: function () {
            check(what, measure(this, arguments));
            return apply(original, this, arguments);
        } });
    }
    function textLength(value) { return value === undefined || value === null ? 0 : toText(value).length; }
    function listLength(list) { return list === undefined || list === null ? 0 : whole(list.length); }

    method(String.prototype, 'String.prototype', 'repeat', function (self, args) {
        return textLength(self) * whole(args[0]);
    });
    method(String.prototype, 'String.prototype', 'padStart', function (self, args) { return whole(args[0]); });
    method(String.prototype, 'String.prototype', 'padEnd', function (self, args) { return whole(args[0]); });
    method(String.prototype, 'String.prototype', 'concat', function (self, args) {
        var size = textLength(self);
        for (var i = 0; i < args.length && size <= limit; ++i)
            size += textLength(args[i]);
        return size;
    });
    method(Array.prototype, 'Array.prototype', 'join', function (self, args) {
        var length = listLength(self);
        if (length > limit)
            return length;
        var size = length > 0 ? (length - 1) * (args[0] === undefined ? 1 : textLength(args[0])) : 0;
        for (var i = 0; i < length && size <= limit; ++i)
            size += textLength(self[i]);
        return size;
    });
    method(Array.prototype, 'Array.prototype', 'fill', function (self) { return listLength(self); });
    method(Array, 'Array', 'from', function (self, args) { return listLength(args[0]); });

    // A constructor in the original's place: instances, the prototype and the static members
    // are the original's, so that instanceof and the rest see no difference.
    function sized(name, bytesPerElement) {
        var original = global[name];
        function guarded() {
            var first = arguments[0];
            var elements = typeof first === 'object' && first !== null
                ? (first instanceof Buffer ? 0 : listLength(first)) : whole(first);
            check(name, elements * bytesPerElement);
            return construct(original, arguments);
        }
        define(guarded, 'prototype', { value: original.prototype });
        define(guarded, 'name', { value: name });
        Object.setPrototypeOf(guarded, original);
        define(global, name, { configurable: true, writable: true, value: guarded });
        define(original.prototype, 'constructor', { configurable: true, writable: true, value: guarded });
    }
    sized('ArrayBuffer', 1);
    sized('Int8Array', 1); sized('Uint8Array', 1); sized('Uint8ClampedArray', 1);
    sized('Int16Array', 2); sized('Uint16Array', 2);
    sized('Int32Array', 4); sized('Uint32Array', 4); sized('Float32Array', 4);
    sized('Float64Array', 8);
})
)js";

} // namespace

ScriptLimits::ScriptLimits(QJSEngine &engine) : m_refusal(engine.newObject())
{
    QJSValue install = engine.evaluate(QString::fromLatin1(guards));
    const QJSValue installed
        = install.call({ engine.globalObject(), m_refusal, QJSValue(sizeLimit) });
    if (installed.isError())
        qWarning("eval: The limits of the script engine could not be installed: %s",
                 qPrintable(installed.toString()));
}

QString ScriptLimits::refusal() const
{
    const QJSValue what = m_refusal.property(QStringLiteral("what"));
    if (!what.isString())
        return QString();
    return QStringLiteral("%1 asked for %2")
        .arg(what.toString(),
             QString::number(m_refusal.property(QStringLiteral("size")).toNumber(), 'f', 0));
}
