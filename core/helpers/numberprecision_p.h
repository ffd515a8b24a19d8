// SPDX-License-Identifier: MIT
#ifndef NUMBERPRECISION_P_H
#define NUMBERPRECISION_P_H

// precision for QString::number(value, format, precision), taken down to the largest that shows
// every digit a double holds: the text made with it reads back as the value itself, as it would
// with any larger precision, which only costs time and memory and, near INT_MAX, overflows the
// formatting's buffer size. A negative precision is the formatting's own and stays.
int shownPrecision(int precision, char format);

#endif // NUMBERPRECISION_P_H
