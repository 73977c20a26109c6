/*
 * Holds the signed-in user's record and reads one server user record off a text, field by field.
 */
#include "network/UserInfo.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "network/MessageFields.h"

CUserInfo g_OwnUserInfo;

void ExtractUserRecord(CString& source, CUserInfo& record)
{
    // Each call removes its field from the front of source, in wire order; the last one stops at
    // '|', which ends the record.
    record.name = ReorderForDisplay(ExtractTokenAt(source, ';'));
    record.groupId = ExtractNumber(source, ";");
    record.userFlag = ExtractNumber(source, ";");
    record.info1 = ReorderForDisplay(ExtractTokenAt(source, ';'));
    record.info2 = ReorderForDisplay(ExtractTokenAt(source, ';'));
    record.state = ExtractNumber(source, ";");
    record.info3 = ReorderForDisplay(ExtractTokenAt(source, '|'));
}
