#include "resources/StringTable.h"

#include <QHash>

#include <atomic>

namespace {

// Ids and texts as the programs quote them; keep in id order.
const QHash<int, const char*>& Table()
{
    static const QHash<int, const char*> table{
        {103, "ERROR: This function is not available for the TCP/IP controllers."},
        {130, "Monday\nTuesday\nWednesday\nThursday\nFriday\nSaturday\nSunday"},
        {131, "January\nFebruary\nMarch\nApril\nMay\nJune\nJuly\nAugust\nSeptember\nOctober\n"
              "November\nDecember"},
        {132, "Configuration"},
        {133, "T1\nT2\nT3\nT4\nS1O\nS1C\nS2O\nS2C\nS3O\nS3C\nS4O\nS4C\nE1\nE2\nE3\nE4\nMA"},
        {135, "Password cleared !\nPassword entry will no longer be required for Administrator !"},
        {136, "Password cleared !\nPassword entry will no longer be required for Configuration !"},
        {137, "Password cleared !\nPassword entry will no longer be required for Manual "
              "Registrations !"},
        {138, "Date and Time in controller is:"},
        {139, "Send this date and time ?"},
        {141, "You set the password for configuration and/or manual registration.\nSet the "
              "password for Administrator."},
        {142, "Badge ID"},
        {143, "Employee ID"},
        {144, "Last Name"},
        {145, "First Name"},
        {146, "Code"},
        {147, "Description"},
        {148, "Cancel"},
        {149, "Dial"},
        {150, "Dialing %s"},
        {151,
         "OK\nCONNECT\nRING\nNO CARRIER\nERROR\nCONNECT 1200\nNO DIAL TONE\nBUSY\nNO "
         "ANSWER\nCONNECT "
         "2400\nUNKNOWN STRING RECEIVED\nDIALING CANCELED\nUNKNOWN ERROR 1\nVerifying password "
         "...\nWrong password !"},
        {152, "COM Port is not selected !"},
        {153, "Baud rate is not selected !"},
        {154, "Type"},
        {155, "Params"},
        {156, "Remove this controller ?"},
        {157, "Tallyx registrations and log"},
        {158, "<You can write your message here>"},
        {159, "Pack registrations?"},
        {160, "%d registrations processed"},
        {161, "Photograph"},
        {162, "Tallyx is still active"},
        {163, "T1\nT2\nT3\nT4\nEC1\nEC2\nEC3\nEC4\nEC5\nEC6\nEC7\nEC8\nEC9\nEC10\nEC11"},
        {164, "S1O\nS1C\nS2O\nS2C\nS3O\nS3C\nS4O\nS4C\nE1O\nE1C\nE2O\nE2C\nE3O\nE3C\nE4O\nE4C\n"
              "AC1F\nAC1O\nAC2F\nAC2O\nJUMPO\nJUMPC\nAFE1\nAFE2\nAFE3\nAFE4\nADOTL1\nADOTL2\n"
              "ADOTL3\nADOTL4\nTIMEV1\nTIMEV2\nTIMEV3\nTIMEV4\nTIMEV5\nTIMEV6\nTIMEV7\nTIMEV8\n"
              "RNDM1\nRNDM2\nRNDM3\nRNDM4\nDIRCMD1\nDIRCMD2\nDIRCMD3\nDIRCMD4\nDIRCMD5\nDIRCMD6\n"
              "DIRCMD7\nDIRCMD8\nMA"},
        {166, "%d.%m.%Y. %H:%M:%S"},
        {171, "Last registrations"},
        {172, "Controller"},
        {174, "Last"},
        {175, "Idle"},
        {176, "Terminal is already in use."},
        {177, "ERROR: Host is not reachable."},
        {178, "There is no controller connected through COM port."},
        {179, "Date"},
        {180, "Time"},
        {1000, "ERROR: Can't register Windows Message\n"},
        {1001, "DATABASE ERROR!\n%s\nSource :  %s\ndescription : %s\nCode meaning = %s"},
        {1002, "ERROR: Controller is currently busy\nor there is no connection with controller !"},
        {1004, "ERROR: Can't create Property Sheet !"},
        {1005, "ERROR: Can't open database !"},
        {1006, "ERROR: Mail not sent."},
    };
    return table;
}

std::atomic<StringSource> g_source{nullptr};

} // namespace

QString LoadString(int id)
{
    if (StringSource source = g_source.load()) {
        const QString text = source(id);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(Table().value(id, ""));
}

void SetStringSource(StringSource source)
{
    g_source.store(source);
}
