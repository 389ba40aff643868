/*
 * Keeps the built-in English texts in a hash by number and translates them at the moment they are
 * asked for. LoadString finds the entry, then hands its English text and its id to Qt, which
 * searches the installed translators and falls back to the English text when none has a match. The
 * context "StringTable", the text and the id together form the key of a translation, so all three
 * must agree between the table, the call in LoadString and the translation file.
 */
#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// Ids and English texts as the programs quote them; keep in id order.
struct Text
{
    const char* source;
    // The hash key again, as text, passed to Qt as the disambiguation: entry 148 carries "148".
    // The two are typed separately, so a new entry needs the same number in both places.
    // QT_TRANSLATE_NOOP3 expands to the text followed by this string, which is why `source` must
    // stay the first member.
    const char* id;
};

// Built on the first call and kept until the program ends, so the reference stays valid and the
// order in which other static objects are set up doesn't matter. C++ makes this first call safe
// from several threads at once.
const QHash<int, Text>& Table()
{
    // The macro translates nothing here; it marks the literals for lupdate, which reads them from
    // the source, so they can't be replaced by variables. The numbers have gaps (133 is followed
    // by 135), which a hash takes without filler entries. If a number appeared twice, the later
    // entry would silently replace the earlier one.
    static const QHash<int, Text> table{
        {103, QT_TRANSLATE_NOOP3(
                  "StringTable",
                  "ERROR: This function is not available for the TCP/IP controllers.", "103")},
        {130, QT_TRANSLATE_NOOP3("StringTable",
                                 "Monday\nTuesday\nWednesday\nThursday\nFriday\nSaturday\nSunday",
                                 "130")},
        {131, QT_TRANSLATE_NOOP3(
                  "StringTable",
                  "January\nFebruary\nMarch\nApril\nMay\nJune\nJuly\nAugust\nSeptember\nOctober\n"
                  "November\nDecember",
                  "131")},
        {132, QT_TRANSLATE_NOOP3("StringTable", "Configuration", "132")},
        {133,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "T1\nT2\nT3\nT4\nS1O\nS1C\nS2O\nS2C\nS3O\nS3C\nS4O\nS4C\nE1\nE2\nE3\nE4\nMA", "133")},
        {135,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "Password cleared !\nPassword entry will no longer be required for Administrator !",
             "135")},
        {136,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "Password cleared !\nPassword entry will no longer be required for Configuration !",
             "136")},
        {137, QT_TRANSLATE_NOOP3(
                  "StringTable",
                  "Password cleared !\nPassword entry will no longer be required for Manual "
                  "Registrations !",
                  "137")},
        {138, QT_TRANSLATE_NOOP3("StringTable", "Date and Time in controller is:", "138")},
        {139, QT_TRANSLATE_NOOP3("StringTable", "Send this date and time ?", "139")},
        {141, QT_TRANSLATE_NOOP3(
                  "StringTable",
                  "You set the password for configuration and/or manual registration.\nSet the "
                  "password for Administrator.",
                  "141")},
        {142, QT_TRANSLATE_NOOP3("StringTable", "Badge ID", "142")},
        {143, QT_TRANSLATE_NOOP3("StringTable", "Employee ID", "143")},
        {144, QT_TRANSLATE_NOOP3("StringTable", "Last Name", "144")},
        {145, QT_TRANSLATE_NOOP3("StringTable", "First Name", "145")},
        {146, QT_TRANSLATE_NOOP3("StringTable", "Code", "146")},
        {147, QT_TRANSLATE_NOOP3("StringTable", "Description", "147")},
        {148, QT_TRANSLATE_NOOP3("StringTable", "Cancel", "148")},
        {149, QT_TRANSLATE_NOOP3("StringTable", "Dial", "149")},
        {150, QT_TRANSLATE_NOOP3("StringTable", "Dialing %s", "150")},
        {151,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "OK\nCONNECT\nRING\nNO CARRIER\nERROR\nCONNECT 1200\nNO DIAL TONE\nBUSY\nNO "
             "ANSWER\nCONNECT "
             "2400\nUNKNOWN STRING RECEIVED\nDIALING CANCELED\nUNKNOWN ERROR 1\nVerifying password "
             "...\nWrong password !",
             "151")},
        {152, QT_TRANSLATE_NOOP3("StringTable", "COM Port is not selected !", "152")},
        {153, QT_TRANSLATE_NOOP3("StringTable", "Baud rate is not selected !", "153")},
        {154, QT_TRANSLATE_NOOP3("StringTable", "Type", "154")},
        {155, QT_TRANSLATE_NOOP3("StringTable", "Params", "155")},
        {156, QT_TRANSLATE_NOOP3("StringTable", "Remove this controller ?", "156")},
        {157, QT_TRANSLATE_NOOP3("StringTable", "Tallyx registrations and log", "157")},
        {158, QT_TRANSLATE_NOOP3("StringTable", "<You can write your message here>", "158")},
        {159, QT_TRANSLATE_NOOP3("StringTable", "Pack registrations?", "159")},
        {160, QT_TRANSLATE_NOOP3("StringTable", "%d registrations processed", "160")},
        {161, QT_TRANSLATE_NOOP3("StringTable", "Photograph", "161")},
        {162, QT_TRANSLATE_NOOP3("StringTable", "Tallyx is still active", "162")},
        {163,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "T1\nT2\nT3\nT4\nEC1\nEC2\nEC3\nEC4\nEC5\nEC6\nEC7\nEC8\nEC9\nEC10\nEC11", "163")},
        {164,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "S1O\nS1C\nS2O\nS2C\nS3O\nS3C\nS4O\nS4C\nE1O\nE1C\nE2O\nE2C\nE3O\nE3C\nE4O\nE4C\n"
             "AC1F\nAC1O\nAC2F\nAC2O\nJUMPO\nJUMPC\nAFE1\nAFE2\nAFE3\nAFE4\nADOTL1\nADOTL2\n"
             "ADOTL3\nADOTL4\nTIMEV1\nTIMEV2\nTIMEV3\nTIMEV4\nTIMEV5\nTIMEV6\nTIMEV7\nTIMEV8\n"
             "RNDM1\nRNDM2\nRNDM3\nRNDM4\nDIRCMD1\nDIRCMD2\nDIRCMD3\nDIRCMD4\nDIRCMD5\nDIRCMD6\n"
             "DIRCMD7\nDIRCMD8\nMA",
             "164")},
        {166, QT_TRANSLATE_NOOP3("StringTable", "%d.%m.%Y. %H:%M:%S", "166")},
        {171, QT_TRANSLATE_NOOP3("StringTable", "Last registrations", "171")},
        {172, QT_TRANSLATE_NOOP3("StringTable", "Controller", "172")},
        {174, QT_TRANSLATE_NOOP3("StringTable", "Last", "174")},
        {175, QT_TRANSLATE_NOOP3("StringTable", "Idle", "175")},
        {176, QT_TRANSLATE_NOOP3("StringTable", "Terminal is already in use.", "176")},
        {177, QT_TRANSLATE_NOOP3("StringTable", "ERROR: Host is not reachable.", "177")},
        {178, QT_TRANSLATE_NOOP3("StringTable",
                                 "There is no controller connected through COM port.", "178")},
        {179, QT_TRANSLATE_NOOP3("StringTable", "Date", "179")},
        {180, QT_TRANSLATE_NOOP3("StringTable", "Time", "180")},
        {1000,
         QT_TRANSLATE_NOOP3("StringTable", "ERROR: Can't register Windows Message\n", "1000")},
        {1001,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "DATABASE ERROR!\n%s\nSource :  %s\ndescription : %s\nCode meaning = %s", "1001")},
        {1002,
         QT_TRANSLATE_NOOP3(
             "StringTable",
             "ERROR: Controller is currently busy\nor there is no connection with controller !",
             "1002")},
        {1004, QT_TRANSLATE_NOOP3("StringTable", "ERROR: Can't create Property Sheet !", "1004")},
        {1005, QT_TRANSLATE_NOOP3("StringTable", "ERROR: Can't open database !", "1005")},
        {1006, QT_TRANSLATE_NOOP3("StringTable", "ERROR: Mail not sent.", "1006")},
    };
    return table;
}

} // namespace

// Translates anew on each call, so a translator installed later affects the next call but not
// strings already returned. LoadString(148) finds "Cancel" with "148" and returns its translation,
// or "Cancel" itself.
QString LoadString(int id)
{
    const auto it = Table().constFind(id);
    // An unknown number, such as 134, gives a null QString and no error, so a mistyped id shows up
    // only as missing text. Both calls of Table() return the same hash, which makes the iterators
    // comparable.
    if (it == Table().constEnd())
        return QString();
    // The id tells texts apart that read the same in English.
    return QCoreApplication::translate("StringTable", it->source, it->id);
}
