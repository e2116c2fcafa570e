-- Lua.Proto: the demo's schema (Proto/Game.proto in the script archive), registered with "pbc"
-- once per Lua environment, for the server messages and the data tables alike.
local pbc = require "pbc"
local H = Zorv.Lua.LuaCallHostFunctions

local Proto = {}

local registered = false

-- true, or false and why not.
function Proto.Register()
    if registered then return true end
    local text = H.LoadPbFile("Proto/Game.proto")
    if not text then return false, "Proto/Game.proto is not in the script archive" end
    local ok, err = pcall(pbc.register_proto, "Game.proto", text)
    if not ok then return false, "schema refused: " .. tostring(err) end
    registered = true
    return true
end

-- The message, or nil and why not.
function Proto.Decode(messageType, bytes)
    local ok, message = pcall(pbc.decode, messageType, bytes)
    if ok then return message end
    return nil, tostring(message)
end

function Proto.Encode(messageType, message)
    return pbc.encode(messageType, message)
end

return Proto
