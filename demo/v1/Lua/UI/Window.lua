-- Lua.UI.Window: the windows' one UI root, kept across scene changes, and the windows open under
-- it. A window is the script object of a LuaBehaviour on its own root object (Lua.UI.Login,
-- Lua.UI.MainWindow build theirs in code).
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

-- A window built in code (a script object with its gameObject), kept until closed.
function Window.Track(window)
    open[#open + 1] = window
end

-- A picture of the screen as it is now, in the data folder.
function Window.Screenshot(name)
    if H.SaveScreenshot(name) then
        Game.Log("screenshot saved: " .. name)
    else
        Game.Log("screenshot " .. name .. " not saved")
    end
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

return Window
