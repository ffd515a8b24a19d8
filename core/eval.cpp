#include "cgglobal.h"

#include <QJSEngine>
#include <QJSValue>

namespace {

// The script engine's conversion as the library's callers have always received it, at every
// depth of arrays and objects: null, like undefined, is no value, and every number is a double
// (the engine hands small whole numbers over as int, and null as a std::nullptr_t variant).
QVariant fromScriptVariant(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Nullptr:
        return QVariant();
    case QMetaType::Int:
        return value.toDouble();
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = fromScriptVariant(element);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (QVariant &member : map)
            member = fromScriptVariant(member);
        return map;
    }
    default:
        // A function is no value outside its engine; Qt 6 hands it over wrapped in a QJSValue.
        return value.userType() == qMetaTypeId<QJSValue>() ? QVariant() : value;
    }
}

} // namespace

QVariant eval(const QString &text)
{
    // An engine per call, so that nothing one expression defines reaches the next.
    QJSEngine engine;
    return fromScriptVariant(engine.evaluate(text, QString(), 1).toVariant());
}
