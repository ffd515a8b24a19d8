// SPDX-License-Identifier: MIT
#ifndef KEYHASH_P_H
#define KEYHASH_P_H

#include <QString>
#include <QtEndian>

// The hash of a settings key, keyed by a seed chosen at random once per process, so that keys
// cannot be made to share a hash without knowing the seed: a table of such keys would make every
// lookup search all of them. Each block of the key is multiplied with keys made from the seed,
// into a 128-bit product folded to 64 bits, so that how two keys' hashes differ depends on the
// seed (with a seed merely xored in, pairs of keys that collide under every seed are easy to
// find).
// Inline, where qHash() would be a call: a lookup is not much more than this.
namespace KeyHash {

// The process's seed; never 0.
quint64 processSeed();

inline quint64 fold(quint64 a, quint64 b)
{
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return quint64(product) ^ quint64(product >> 64);
#else
    const quint64 aLow = a & 0xffffffff, aHigh = a >> 32, bLow = b & 0xffffffff, bHigh = b >> 32;
    const quint64 low = aLow * bLow, middle1 = aHigh * bLow, middle2 = aLow * bHigh;
    const quint64 high = aHigh * bHigh;
    const quint64 carry = ((low >> 32) + (middle1 & 0xffffffff) + (middle2 & 0xffffffff)) >> 32;
    const quint64 productLow = low + (middle1 << 32) + (middle2 << 32);
    const quint64 productHigh = high + (middle1 >> 32) + (middle2 >> 32) + carry;
    return productLow ^ productHigh;
#endif
}

inline uint of(const QString &key, quint64 seed)
{
    constexpr quint64 secret0 = 0xa0761d6478bd642f;
    constexpr quint64 secret1 = 0xe7037ed1a0b428db;
    constexpr quint64 secret2 = 0x8ebc6af09c88c6e3;
    const size_t bytes = size_t(key.size()) * sizeof(QChar);
    const uchar *p = reinterpret_cast<const uchar *>(key.constData());
    // Each block of sixteen bytes is multiplied with keys of its own, taken from the seed and the
    // block's place, so that blocks cannot trade places; the products do not wait for each other.
    const quint64 key0 = seed ^ secret1;
    quint64 key1 = seed ^ secret2;
    quint64 sum = bytes * secret0;
    quint64 a = 0;
    quint64 b = 0;
    if (bytes >= 16) {
        const uchar *const last = p + bytes - 16;
        for (; p < last; p += 16, key1 += secret0)
            sum ^= fold(qFromLittleEndian<quint64>(p) ^ key0,
                        qFromLittleEndian<quint64>(p + 8) ^ key1);
        // The last sixteen bytes, overlapping those hashed already.
        a = qFromLittleEndian<quint64>(last);
        b = qFromLittleEndian<quint64>(last + 8);
    } else if (bytes >= 8) {
        a = qFromLittleEndian<quint64>(p);
        b = qFromLittleEndian<quint64>(p + bytes - 8);
    } else {
        for (size_t i = 0; i < bytes; i += sizeof(QChar))
            a = a << 16 | qFromLittleEndian<quint16>(p + i);
    }
    sum ^= fold(a ^ key0, b ^ key1);
    const quint64 h = fold(sum ^ secret1, seed ^ secret0);
    return uint(h ^ h >> 32);
}

} // namespace KeyHash

#endif // KEYHASH_P_H
