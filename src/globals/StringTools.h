#pragma once
// String toolbox shared by all three programs: searching and cutting texts, words over separator
// sets, replacement, character filters, padding, wildcard masks, environment expansion, character
// references and numbers in words.
//
// ANSI strings are QByteArrays holding code-page-1251 bytes; the W twins work on QStrings.
// Positions are 1-based; 0 means "not found". Indexes, counts, widths and occurrence numbers out
// of range give the neutral result (0 or an empty text), never a crash.
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

// Spelled out rather than through PELMARO_EXCEPTION: that macro's "using Base::Base" does not
// compile with a qualified base name such as platform::Exception.
class OstvelWinExc : public platform::Exception
{
public:
    using Exception::Exception;
};

// Position of the first occurrence of Sub in S; 0 when either is empty or Sub does not occur.
int PosStr(const QByteArray &Sub, const QByteArray &S);
int PosStrW(const QString &Sub, const QString &S);

// Position (from the start of S) of the N-th non-overlapping occurrence of Sub found after the
// first Skip characters; N = 0: the last occurrence. Never raises.
int PosNth(const QByteArray &Sub, const QByteArray &S, int N, int Skip, bool CaseSensitive);
int PosNthW(const QString &Sub, const QString &S, int N, int Skip, bool CaseSensitive);

// S up to, not including, the occurrence PosNth finds (skipped characters included). Never raises.
QByteArray BeforeNth(const QByteArray &Sub, const QByteArray &S, int N, int Skip, bool CaseSensitive);
QString BeforeNthW(const QString &Sub, const QString &S, int N, int Skip, bool CaseSensitive);

// The text after the N-th occurrence of Sub in S without its first Skip characters; N = 0: after
// the last occurrence; empty when there is none. Never raises.
QByteArray AfterNth(const QByteArray &Sub, const QByteArray &S, int N, int Skip, bool CaseSensitive);
QString AfterNthW(const QString &Sub, const QString &S, int N, int Skip, bool CaseSensitive);

// The N-th word of S over the separator characters Seps (empty Seps: the default set); N = 0: the
// last word.
QByteArray WordN(const QByteArray &S, const QByteArray &Seps, int N);
QString WordNW(const QString &S, const QString &Seps, int N);
// Number of words; an empty Seps makes a non-empty S one word.
int WordCount(const QByteArray &S, const QByteArray &Seps);
// Number of non-overlapping occurrences of Sub in S.
int CountOccurrences(const QByteArray &S, const QByteArray &Sub);

// Replaces occurrences of Old by New, from the StartN-th one on, at most MaxCount times (0 or less:
// no limit). Text inserted by New is not searched again. Raises OstvelWinExc.
QByteArray StrTran(const QByteArray &S, const QByteArray &Old, const QByteArray &New, int StartN,
                   int MaxCount);
QString StrTran(const QString &S, const QString &Old, const QString &New, int StartN, int MaxCount);
// Every occurrence of Old replaced by New in one pass. Raises OstvelWinExc.
QByteArray StrTranSpeedAnsi(const QByteArray &S, const QByteArray &Old, const QByteArray &New);

QByteArray KeepChars(const QByteArray &Set, const QByteArray &S);
QByteArray DeleteChars(const QByteArray &Set, const QByteArray &S);
QString DeleteCharsW(const QString &Set, const QString &S);

// S without Count characters from Index (1-based); Index 0 removes the last Count characters.
QByteArray DeleteAt(const QByteArray &S, int Index, int Count);
QString DeleteAtW(const QString &S, int Index, int Count);

// The first run of characters of Set found in S.
QByteArray LeadingRun(const QByteArray &S, const QByteArray &Set);
QString LeadingRunW(const QString &S, const QString &Set);

// S padded on the left to Width characters, or its last Width characters when longer.
QByteArray PadLeftTo(const QByteArray &S, char PadChar, int Width);
QString PadLeftToW(const QString &S, QChar PadChar, int Width);

QByteArray TrimTrailingChar(const QByteArray &S, char C);
int CountChar(const QByteArray &S, char C);

// "*" any run (also empty), "?" one character. An empty S never matches; an empty Mask is "*".
bool MatchMaskW(const QString &Mask, const QString &S, bool CaseSensitive);

// %NAME% references replaced from the process environment; unknown names stay as written.
QString ExpandEnvW(const QString &S);

// UTF-8 text as ASCII: every character from "{" (123) on becomes "&#xHHHH;".
QByteArray Utf8ToCharRefs(const QByteArray &S);

// Whole numbers in words. Language 9: English, 12: French; others raise OstvelWinExc.
QString NumberToText(quint32 Value, quint8 Language);
QString NumberToWordsEn(quint32 Value);
// 0 and above; a negative value raises platform::ERangeError.
QString NumberToWordsFr(qint64 Value);
