-- Lua.Main: the demo game's entry module. The host runs it once its script archive is open, binds
-- the globals below by name, then calls StartLuaGame.
local Game = require "Lua.Game"

-- Script objects behind script-backed components and the host object, by class name
-- ("UI.Login" -> Lua/UI/Login.lua, "Game" -> Lua/Game.lua); args is the host's argument list.
function NewLuaObject(className, args)
    local class = require("Lua." .. className)
    return class.New(table.unpack(args or {}))
end

function DispatchServerMsg(payload)
    Game.OnServerMessage(payload)
end

function GetLanguage(key)
    return Game.Text(key)
end

function GetGatewayUrl()
    return Game.GatewayUrl()
end

function GetGatewayUrl2()
    return Game.GatewayUrl()
end

-- The gateway file the update flow downloaded, as the configuration JSON.
function GetGatewayStr(codeVersion)
    return Game.GatewayConfig(codeVersion)
end

function NativeCallback(name, arg)
    Game.Log("native callback " .. tostring(name) .. " " .. tostring(arg))
end

function StartBGM()
    Game.Log("background music")
end

function LoadResourceFinished(name)
    Game.Log("loaded " .. tostring(name))
end

function DownloadFileFinished(name)
    Game.Log("downloaded " .. tostring(name))
end

-- The game begins here, once the client is current: the data tables, the login window and the
-- sign-in dialog (Game.Start), then the game scene.
function StartLuaGame()
    Game.Log("StartLuaGame: demo " .. Game.VERSION)
    Game.Start()
end

function EndGame()
    Game.End()
end
