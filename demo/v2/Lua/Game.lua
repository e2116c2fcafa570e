-- Lua.Game: the demo game's state and the few services the other modules share.
local Game = {}

Game.VERSION = "2.5.1"
Game.GATEWAY_URL = "http://127.0.0.1:8410/gateway.txt"

local texts = {
    COMMON_TIP = "Tip",
    COMMON_OK = "OK",
    SELFUPDATE_CAN_NOT_FIXCLIENT = "The client cannot be repaired. Please reinstall it.",
}

function Game.Log(text)
    print("[demo] " .. text)
end

function Game.Text(key)
    return texts[key] or key
end

function Game.GatewayConfig(codeVersion)
    Game.Log("gateway for code version " .. tostring(codeVersion))
    return nil
end

function Game.OnServerMessage(payload)
    Game.Log("server message of " .. #payload .. " bytes")
end

function Game.Start()
    local Login = require "Lua.UI.Login"
    Game.login = Login.New()
    Game.login:Show()
end

return Game
