-- Lua.UI.Login: the login screen's script object.
local Game = require "Lua.Game"

local Login = {}
Login.__index = Login

function Login.New()
    return setmetatable({ shown = false }, Login)
end

function Login:Show()
    self.shown = true
    Game.Log("login screen shown")
end

return Login
