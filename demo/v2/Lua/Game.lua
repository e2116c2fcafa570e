-- Lua.Game: the demo game's state and the few services the other modules share.
local Game = {}

Game.VERSION = "2.5.1"
Game.GATEWAY_URL = "http://127.0.0.1:8410/gateway.txt"

local texts = {
    COMMON_TIP = "Tip",
    COMMON_OK = "OK",
    COMMON_CANCEL = "Cancel",
    COMMON_QUIT_GAME = "Quit the game?",
    SELFUPDATE_RESTART_MANY_TIMES = "The game restarted several times. Repair the client?",
    SELFUPDATE_FIXCLIENT_TIP = "Repair the client? Downloaded files are checked again.",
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

-- The script side of the host object of the game scene: NewLuaObject("Game", {client}).
local GameObject = {}
GameObject.__index = GameObject

function Game.New(client)
    return setmetatable({ client = client, frames = 0 }, GameObject)
end

function GameObject:Init(client)
    self.client = client
    Game.Log("game object init")
end

function GameObject:Awake()
    Game.Log("game object awake")
end

function GameObject:Start()
    Game.Log("game object start")
end

function GameObject:Update()
    self.frames = self.frames + 1
end

function GameObject:OnApplicationPause(paused)
    Game.Log("pause " .. tostring(paused))
end

function GameObject:OnApplicationFocus(focused)
    Game.Log("focus " .. tostring(focused))
end

function GameObject:OnApplicationQuit()
    Game.Log("quit after " .. self.frames .. " frames")
end

function GameObject:OnDestroy()
    Game.Log("game object destroyed after " .. self.frames .. " frames")
end

return Game
