-- Lua.UI.Build: window parts made in code through the host's scene-object functions
-- (Zorv.Lua.LuaCallHostFunctions: AddComponent, SetSizeDelta, SetAnchoredPosition, SetColor,
-- SetActive). Every part is a UI rectangle under its parent; `at` gives its layout:
--   { anchor = {x0, y0, x1, y1}, size = {w, h}, pos = {x, y}, pivot = {x, y} }
-- anchors as fractions of the parent, size beyond the anchors' span, position of the pivot from
-- the anchors (pivot default: the centre).
local H = Zorv.Lua.LuaCallHostFunctions

local Build = {}

function Build.Node(name, parent, at)
    local go = engine.SceneObject.Create(name)
    local rect = H.AddComponent(go, "RectTransform")
    rect:SetParent(parent.transform, false)
    local a = at.anchor or { 0.5, 0.5, 0.5, 0.5 }
    local pivot = at.pivot or { 0.5, 0.5 }
    rect.pivot = engine.Vector2(pivot[1], pivot[2])
    rect.anchorMin = engine.Vector2(a[1], a[2])
    rect.anchorMax = engine.Vector2(a[3], a[4])
    local size, pos = at.size or { 0, 0 }, at.pos or { 0, 0 }
    H.SetSizeDelta(rect, size[1], size[2])
    H.SetAnchoredPosition(rect, pos[1], pos[2])
    return go
end

-- A rectangle of its colour.
function Build.Image(name, parent, at, colour)
    local go = Build.Node(name, parent, at)
    local image = H.AddComponent(go, "Image")
    local c = colour or { 1, 1, 1, 1 }
    H.SetColor(image, c[1], c[2], c[3], c[4])
    return go, image
end

-- A whole texture, tinted by its colour; it takes taps only when asked to (a button).
function Build.Picture(name, parent, at, texture, colour, takesTaps)
    local go = Build.Node(name, parent, at)
    local raw = H.AddComponent(go, "RawImage")
    raw.texture = texture
    raw.raycastTarget = takesTaps == true
    local c = colour or { 1, 1, 1, 1 }
    H.SetColor(raw, c[1], c[2], c[3], c[4])
    return go, raw
end

function Build.Label(name, parent, at, text, size, alignment, colour)
    local go = Build.Node(name, parent, at)
    local label = H.AddComponent(go, "Text")
    label.text = text
    label.fontSize = size
    label.alignment = alignment or engine.Text.TextAnchor.MiddleCenter
    label.raycastTarget = false
    local c = colour or { 1, 1, 1, 1 }
    H.SetColor(label, c[1], c[2], c[3], c[4])
    return go, label
end

-- An asset the window needs, or nil (logged).
function Build.Asset(path, typeName, log)
    local asset = H.LoadResource(path, typeName)
    if not asset and log then log("window asset " .. path .. " is missing") end
    return asset
end

return Build
