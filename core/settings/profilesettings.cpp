// SPDX-License-Identifier: MIT
#include "profile.h"

#include "profile_p.h"

// After its first call a getter must cost no more than a copy of its slot's content: results
// are formatted with up to four marks each, and every mark is a named setting. So the slot keeps
// the setting in its own type, and the getter converts nothing.

namespace {

// The first call of a getter: fills the slot from the settings, or from defaultValue.
template<typename T>
T fillSlot(ProfilePrivate &d, std::optional<T> &slot, const QString &key, const T &defaultValue)
{
    bool answered = false;
    T found = d.value(key, QVariant::fromValue(defaultValue), &answered).template value<T>();
    // A lookup that the table could not answer leaves the slot empty, so that the next call asks
    // again instead of keeping the default for good.
    if (answered)
        slot = found;
    return found;
}

} // namespace

#define CORE_PROFILE_DEFINE_ACCESSORS(key, Type)                               \
    Type Profile::key(const Type &defaultValue)                                \
    {                                                                          \
        const std::optional<Type> &slot = d->named.key;                        \
        if (Q_LIKELY(slot))                                                    \
            return *slot;                                                      \
        return fillSlot(*d, d->named.key, QStringLiteral(#key), defaultValue); \
    }                                                                          \
    void Profile::set_##key(const Type &value, bool save)                      \
    {                                                                          \
        d->named.key = value;                                                  \
        setValue(QStringLiteral(#key), QVariant::fromValue(value), save);      \
    }
CORE_PROFILE_NAMED_SETTINGS(CORE_PROFILE_DEFINE_ACCESSORS)
#undef CORE_PROFILE_DEFINE_ACCESSORS
