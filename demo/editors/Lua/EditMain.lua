-- The editor script set: the main module of the editor scenes. Each editor host asks for its
-- script object by class name; the sessions below are short authoring sessions run headless.
Editor = { Classes = {} }

function Editor.Log(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring(select(i, ...)) end
    print("editor: " .. table.concat(parts, " "))
end

function NewLuaObject(className, args)
    local cls = Editor.Classes[className]
    if not cls then return nil end
    return setmetatable({ host = args[1] }, { __index = cls })
end

require "Lua.Editor.ChartSession"
require "Lua.Editor.AvatarSession"
require "Lua.Editor.SceneStateSession"
require "Lua.Editor.StorySession"
