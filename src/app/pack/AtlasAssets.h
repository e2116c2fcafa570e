#pragma once
// Sprite atlases of a content folder. An atlas is described beside its texture, in a file that
// ends in ".atlas":
//
//   UI/Atlas/Emoji.atlas   {"texture": "UI/Atlas/Emoji.png", "pixelsPerUnit": 100,
//                           "sprites": [{"name": "smile", "rect": [x, y, w, h], "pivot": [0.5, 0.5]}, ...]}
//
// rect is in the texture's pixels from its bottom left corner and must lie inside the texture;
// pivot (default the centre) and pixelsPerUnit (default 100) are optional. Packing replaces the
// description with what the client loads: one sprite asset per entry ("UI/Atlas/Emoji/smile.sprite",
// named after the entry) and the atlas template "UI/Atlas/Emoji.prefab", whose root holds a UIAtlas
// listing those sprites in the description's order. Bundles may name the generated assets like any
// other; those they do not name get bundles of their own.
//
// Refused, naming the atlas file: text that is not a JSON object, a texture that is missing, not a
// texture or not a picture, no sprites, an entry without a name or rect, a name that is not a plain
// file name or is given twice, a rect outside the texture, a pivot or pixels-per-unit value that is
// not a finite number (or not positive), and generated names that another asset already has.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Replaces every ".atlas" asset by its sprites and template; PackError on a bad atlas.
void ExpandAtlases(std::map<std::string, std::vector<uint8_t>>& assets);
