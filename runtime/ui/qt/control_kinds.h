// The control kinds' items (control_item.h), one factory each.
#pragma once

#include <memory>

#include "ui/qt/control_item.h"

namespace pw::ui::qt {

using ItemFactory = std::unique_ptr<ControlItem>(WindowHost&, const ControlView&, ControlItem*);

// controls_basic.cpp
ItemFactory MakeLabel;     // string, prompt
ItemFactory MakeEntry;     // entry, password entry
ItemFactory MakeTextEdit;  // multi-line text
ItemFactory MakeButton;
ItemFactory MakeCheck;
ItemFactory MakeRadio;
ItemFactory MakeGroup;     // option group, group box, panel
ItemFactory MakeImage;
ItemFactory MakeProgress;
ItemFactory MakeShape;     // region, line, box, ellipse
// controls_lists.cpp
ItemFactory MakeSpin;
ItemFactory MakeCombo;     // drop list with or without free entry
ItemFactory MakeList;
// controls_containers.cpp
ItemFactory MakeSheet;
ItemFactory MakeTab;
ItemFactory MakeMenu;
ItemFactory MakeMenuItem;
ItemFactory MakeToolbar;

}  // namespace pw::ui::qt
