/*
 * Maps engine event numbers to their "EVENT:..." names for display, using a fixed table that
 * EventName searches from start to end.
 */
#include "ui/events.h"

#include <array>
#include <utility>

namespace pw::ui {
namespace {

// The table pairs each event number from events.h with its name. EventName scans it in order and
// does not rely on the order of the entries, so a new event can be added anywhere as long as the
// array's declared size grows with it.
constexpr std::array<std::pair<int, std::string_view>, 61> kNames{{
    {kEventAccepted, "EVENT:Accepted"},
    {kEventNewSelection, "EVENT:NewSelection"},
    {kEventScrollUp, "EVENT:ScrollUp"},
    {kEventScrollDown, "EVENT:ScrollDown"},
    {kEventPageUp, "EVENT:PageUp"},
    {kEventPageDown, "EVENT:PageDown"},
    {kEventScrollTop, "EVENT:ScrollTop"},
    {kEventScrollBottom, "EVENT:ScrollBottom"},
    {kEventLocate, "EVENT:Locate"},
    {kEventMouseUp, "EVENT:MouseUp"},
    {kEventMouseIn, "EVENT:MouseIn"},
    {kEventMouseOut, "EVENT:MouseOut"},
    {kEventMouseMove, "EVENT:MouseMove"},
    {kEventVbxEvent, "EVENT:VBXevent"},
    {kEventAlertKey, "EVENT:AlertKey"},
    {kEventPreAlert, "EVENT:PreAlert"},
    {kEventDragging, "EVENT:Dragging"},
    {kEventDrag, "EVENT:Drag"},
    {kEventDrop, "EVENT:Drop"},
    {kEventScrollDrag, "EVENT:ScrollDrag"},
    {kEventTabChanging, "EVENT:TabChanging"},
    {kEventExpanding, "EVENT:Expanding"},
    {kEventContracting, "EVENT:Contracting"},
    {kEventExpanded, "EVENT:Expanded"},
    {kEventContracted, "EVENT:Contracted"},
    {kEventRejected, "EVENT:Rejected"},
    {kEventDroppingDown, "EVENT:DroppingDown"},
    {kEventDroppedDown, "EVENT:DroppedDown"},
    {kEventScrollTrack, "EVENT:ScrollTrack"},
    {kEventColumnResize, "EVENT:ColumnResize"},
    {kEventSelected, "EVENT:Selected"},
    {kEventCloseWindow, "EVENT:CloseWindow"},
    {kEventCloseDown, "EVENT:CloseDown"},
    {kEventOpenWindow, "EVENT:OpenWindow"},
    {kEventOpenFailed, "EVENT:OpenFailed"},
    {kEventLoseFocus, "EVENT:LoseFocus"},
    {kEventGainFocus, "EVENT:GainFocus"},
    {kEventSuspend, "EVENT:Suspend"},
    {kEventResume, "EVENT:Resume"},
    {kEventNotify, "EVENT:Notify"},
    {kEventTimer, "EVENT:Timer"},
    {kEventDdeRequest, "EVENT:DDErequest"},
    {kEventDdeAdvise, "EVENT:DDEadvise"},
    {kEventDdeData, "EVENT:DDEdata"},
    {kEventDdeExecute, "EVENT:DDEexecute"},
    {kEventDdePoke, "EVENT:DDEpoke"},
    {kEventDdeClosed, "EVENT:DDEclosed"},
    {kEventMove, "EVENT:Move"},
    {kEventSize, "EVENT:Size"},
    {kEventRestore, "EVENT:Restore"},
    {kEventMaximize, "EVENT:Maximize"},
    {kEventIconize, "EVENT:Iconize"},
    {kEventCompleted, "EVENT:Completed"},
    {kEventMoved, "EVENT:Moved"},
    {kEventSized, "EVENT:Sized"},
    {kEventRestored, "EVENT:Restored"},
    {kEventMaximized, "EVENT:Maximized"},
    {kEventIconized, "EVENT:Iconized"},
    {kEventBuildFile, "EVENT:BuildFile"},
    {kEventBuildKey, "EVENT:BuildKey"},
    {kEventBuildDone, "EVENT:BuildDone"},
}};

}  // namespace

// Takes an event number as EVENT() returns it, not a queue message code. EventName(0x201) finds
// "EVENT:CloseWindow", but the same event's message code 0x1601 (0x201 + kEventMessageBase)
// matches no entry.
std::string_view EventName(int event) {
  for (const auto& [number, name] : kNames)
    if (number == event) return name;
  // An unknown number gives an empty view, which callers can test with empty().
  return {};
}

}  // namespace pw::ui
