#pragma once
// EnableComponent: an empty marker whose enabled flag records whether a control is enabled (the
// disabled look of LuaCallHostScene::EnableControl and EnableSprite). It does nothing when made
// or each frame; a control without one counts as enabled.
#include "platform/engine/scene/Behaviour.h"

class EnableComponent : public engine::Behaviour {};
