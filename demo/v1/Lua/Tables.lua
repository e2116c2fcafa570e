-- Lua.Tables: the demo's data tables, read from the data archive (Data/*.bytes).
--   Songs    one Demo.SongTable message, decoded through "pbc"
--   Strings  the language texts, "KEY<TAB>text" lines under a header line, from the table of the
--            resource manager's Language when the data archive has one (Data/Language_de)
local Proto = require "Lua.Proto"
local H = Zorv.Lua.LuaCallHostFunctions

local Tables = { songs = {}, texts = {} }

-- true, or false and why not. The texts are optional; the songs are not.
function Tables.Load()
    H.LoadConfigBinFile()
    local ok, err = Proto.Register()
    if not ok then return false, err end
    local bytes = H.LoadConfigFile("Songs")
    if not bytes then return false, "the data archive has no table Songs" end
    local songs, why = Proto.Decode("Demo.SongTable", bytes)
    if not songs then return false, "Songs is not a Demo.SongTable: " .. why end
    Tables.songs = songs.songs or {}
    Tables.LoadTexts()
    return true
end

-- The texts of the current language (read again after the language changed).
function Tables.LoadTexts()
    Tables.texts = {}
    local strings = H.LoadLanguageConfigFile("Strings") or ""
    for key, text in strings:gmatch("([^\t\n]+)\t([^\n]*)") do
        if key ~= "key" then Tables.texts[key] = text end
    end
end

return Tables
