-- Lua.UI.Window: windows made from object templates, under one UI root that is kept across
-- scene changes. A window template carries a LuaBehaviour on its root; its script object is the
-- window, and the template's injections name the parts the script works with.
local Game = require "Lua.Game"
local H = Zorv.Lua.LuaCallHostFunctions

local Window = {}

local root
local open = {}

function Window.Root()
    if root and not H.CsObjIsNull(root) then return root end
    root = engine.SceneObject.Create("UIRoot")
    root:AddComponent("Canvas")
    engine.SceneObject.DontDestroyOnLoad(root)
    return root
end

-- The template's window, shown, or nil (logged).
function Window.Open(path)
    local template = H.LoadResource(path, "GameObject")
    if not template then
        Game.Log("window template " .. path .. " is missing")
        return nil
    end
    local go = engine.Object.Instantiate(template, Window.Root().transform)
    local behaviour = go and go:GetComponent("LuaBehaviour")
    local window = behaviour and behaviour.luaObj
    if not window then
        Game.Log("window template " .. path .. " has no script object")
        if go then engine.Object.Destroy(go) end
        return nil
    end
    window.gameObject = go
    open[#open + 1] = window
    return window
end

function Window.Close(window)
    for i, w in ipairs(open) do
        if w == window then table.remove(open, i) end
    end
    if window and window.gameObject and not H.CsObjIsNull(window.gameObject) then
        engine.Object.Destroy(window.gameObject)
    end
end

-- Closes every window with the root; how many were open.
function Window.CloseAll()
    local count = #open
    open = {}
    if root and not H.CsObjIsNull(root) then engine.Object.Destroy(root) end
    root = nil
    return count
end

-- A component's injections by name.
function Window.Parts(component)
    local parts = {}
    for _, injection in ipairs(component.injections) do
        parts[injection.name] = injection.value
    end
    return parts
end

return Window
