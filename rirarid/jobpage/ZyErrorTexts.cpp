/*
 * Finds the operator's text for a numeric code in the current language. Both public functions
 * search one table through textOf and differ in a single flag: cncWarningText accepts each code in
 * the table, cncErrorText just those marked as errors. An empty string means there is nothing to
 * show for that code, so callers need to check for it.
 */
#include "jobpage/ZyErrorTexts.h"
#include "appconfig/LangId.h"
#include "appconfig/LanguageLoader.h"

namespace {

struct ErrorKey
{
    int code;
    const char *key;
    bool error; // also a text of cncErrorText
};

// Each code appears once; the search takes the first match, so a second entry for the same code
// would never be reached. The order does not matter and gaps are allowed: 185 has no entry and
// gives an empty string. Keys must belong to the "Msg" section, because textOf looks in no other.
const ErrorKey kKeys[] = {
    {0, ZY_LANG_ID("SYSError", "Msg"), true},
    {1, ZY_LANG_ID("Timeout", "Msg"), false},
    {2, ZY_LANG_ID("ToolChangeFailue", "Msg"), true},
    {3, ZY_LANG_ID("ErrorPort", "Msg"), false},
    {4, ZY_LANG_ID("FeedLeast", "Msg"), false},
    {5, ZY_LANG_ID("EmergencyStop", "Msg"), false},
    {6, ZY_LANG_ID("ReadFailure", "Msg"), false},
    {7, ZY_LANG_ID("writeFailure", "Msg"), false},
    {8, ZY_LANG_ID("ToolLengErr", "Msg"), true},
    {9, ZY_LANG_ID("ClampCutterErr", "Msg"), true},
    {10, ZY_LANG_ID("LoosenCutterErr", "Msg"), true},
    {180, ZY_LANG_ID("LimitMinX", "Msg"), true},
    {181, ZY_LANG_ID("LimitMinY", "Msg"), true},
    {182, ZY_LANG_ID("LimitMinZ", "Msg"), true},
    {183, ZY_LANG_ID("LimitMinA", "Msg"), true},
    {184, ZY_LANG_ID("LimitMinB", "Msg"), true},
    {186, ZY_LANG_ID("LimitMaxX", "Msg"), true},
    {187, ZY_LANG_ID("LimitMaxY", "Msg"), true},
    {188, ZY_LANG_ID("LimitMaxZ", "Msg"), true},
    {189, ZY_LANG_ID("LimitMaxA", "Msg"), true},
    {190, ZY_LANG_ID("LimitMaxB", "Msg"), true},
    {213, ZY_LANG_ID("SpindleError", "Msg"), true},
    {221, ZY_LANG_ID("softLimitMinX", "Msg"), true},
    {222, ZY_LANG_ID("softLimitMinY", "Msg"), true},
    {223, ZY_LANG_ID("softLimitMinZ", "Msg"), true},
    {224, ZY_LANG_ID("softLimitMinA", "Msg"), true},
    {225, ZY_LANG_ID("softLimitMinB", "Msg"), true},
    {226, ZY_LANG_ID("softLimitMinC", "Msg"), true},
    {227, ZY_LANG_ID("softLimitMaxX", "Msg"), true},
    {228, ZY_LANG_ID("softLimitMaxY", "Msg"), true},
    {229, ZY_LANG_ID("softLimitMaxZ", "Msg"), true},
    {230, ZY_LANG_ID("softLimitMaxA", "Msg"), true},
    {231, ZY_LANG_ID("softLimitMaxB", "Msg"), true},
    {232, ZY_LANG_ID("softLimitMaxC", "Msg"), true},
    {233, ZY_LANG_ID("HomeFailX", "Msg"), true},
    {234, ZY_LANG_ID("HomeFailY", "Msg"), true},
    {235, ZY_LANG_ID("HomeFailZ", "Msg"), true},
    {236, ZY_LANG_ID("HomeFailA", "Msg"), true},
    {237, ZY_LANG_ID("HomeFailB", "Msg"), true},
    {20001, ZY_LANG_ID("RingCap", "Msg"), true},
};

QString textOf(int code, bool warning)
{
    for (const ErrorKey &k : kKeys) {
        if (k.code == code) {
            // A code that is listed but not marked as an error looks the same to cncErrorText's
            // caller as an unknown one: code 1 gives an empty string there and the Timeout text
            // from cncWarningText.
            if (!warning && !k.error)
                return QString();
            return LanguageLoader::instance()->lang(QString::fromLatin1(k.key), QStringLiteral("Msg"),
                                                    QStringLiteral("NullValue"));
        }
    }
    return QString();
}

} // namespace

QString cncErrorText(int code)
{
    return textOf(code, false);
}

QString cncWarningText(int code)
{
    return textOf(code, true);
}
