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

-- The conversation with the game server, one step per answer. The development server answers
-- every message with its payload (and "zorv:..." commands as its README says), so the login and
-- chat answers decode with the request's own type.
local pbc = require "pbc"
local H = Zorv.Lua.LuaCallHostFunctions
local SERVER_SETTING = "demo.gameServer"  -- "HOST:PORT", set by `zorv demo` for its own server
local NEW_KEY = { 10, 11, 12, 13, 14, 15, 16, 17 }
local NEW_KEY_HEX = "0a0b0c0d0e0f1011"
local BURST = 2

local net = { step = "idle", answers = 0 }
Game.net = net

local function Send(payload)
    H.SendMsg(payload)
end

local function Decode(messageType, payload)
    local ok, message = pcall(pbc.decode, messageType, payload)
    if ok then return message end
    Game.Log("answer is not a " .. messageType .. ": " .. tostring(message))
    return nil
end

local function Finish(text)
    net.step = "done"
    Game.Log(text)
    local tcp = GameClient.Instance() and GameClient.Instance().TcpClient
    if tcp then tcp:Close() end
end

local function StoredServer()
    local host, port = engine.StoredSettings.GetString(SERVER_SETTING, ""):match("^(.+):(%d+)$")
    return host, port
end

-- The host object's server list: the update flow fills it from the gateway; without one the
-- stored setting names the server.
local function ServerAddress(client)
    if #client.ips == 0 then
        local host, port = StoredServer()
        if not host then return nil end
        client.ips = { host }
        client.ports = { tonumber(port) }
    end
    return client.ips[1], client.ports[1]
end

local function RegisterSchema()
    local proto = H.LoadPbFile("Proto/Game.proto")
    if not proto then return false end
    local ok, err = pcall(pbc.register_proto, "Game.proto", proto)
    if not ok then Game.Log("schema refused: " .. tostring(err)) end
    return ok
end

function Game.Connect(client)
    local host, port = ServerAddress(client)
    if not host then
        Game.Log("no game server configured; staying offline")
        return false
    end
    if not RegisterSchema() then return false end
    local ok, err = pcall(function() client.TcpClient:Connect(host, port) end)
    if not ok then
        Game.Log("cannot reach the game server: " .. tostring(err))
        return false
    end
    Game.Log("connected to the game server " .. host .. ":" .. port)
    local login = pbc.encode("Demo.LoginRequest", { account = "demo", token = "t0ken", version_code = 1 })
    net.step = "login"
    Send(login)
    Game.Log("login sent: account demo (" .. #login .. " bytes)")
    return true
end

function Game.OnServerMessage(payload)
    net.answers = net.answers + 1
    if net.step == "login" then
        local answer = Decode("Demo.LoginRequest", payload)
        if not answer or answer.account ~= "demo" then return Finish("login answer not understood") end
        Game.Log("login answered: account " .. answer.account .. ", version " .. tostring(answer.version_code))
        net.step = "chat"
        Send(pbc.encode("Demo.Chat", { from = 1, text = "hello from the demo" }))
        Game.Log("chat sent")
    elseif net.step == "chat" then
        local answer = Decode("Demo.Chat", payload)
        if not answer then return Finish("chat answer not understood") end
        Game.Log("chat answered: \"" .. tostring(answer.text) .. "\"")
        net.step = "burst"
        net.burst = 0
        Send("zorv:send-n " .. BURST)
        Game.Log("asked for " .. BURST .. " server messages")
    elseif net.step == "burst" then
        net.burst = net.burst + 1
        Game.Log("server message " .. payload)
        if net.burst == BURST then
            net.step = "key"
            Send("zorv:change-key " .. NEW_KEY_HEX)
            Game.Log("asked for a key change")
        end
    elseif net.step == "key" then
        if payload ~= "key " .. NEW_KEY_HEX then return Finish("key change not agreed: " .. payload) end
        H.SetRc4Key(NEW_KEY)
        net.step = "newkey"
        Send(pbc.encode("Demo.Chat", { from = 1, text = "under the new key" }))
        Game.Log("key changed; chat sent under the new key")
    elseif net.step == "newkey" then
        local answer = Decode("Demo.Chat", payload)
        if not answer or answer.text ~= "under the new key" then return Finish("answer under the new key not understood") end
        Finish("exchange done: " .. net.answers .. " answers from the game server")
    else
        Game.Log("server message of " .. #payload .. " bytes")
    end
end

function Game.Start()
    local Login = require "Lua.UI.Login"
    Game.login = Login.New()
    Game.login:Show()
    -- With a server to log in to, the login screen moves on to the game scene, whose host object
    -- starts the conversation; without one the client stays on the login screen.
    local host, port = StoredServer()
    if not host then
        Game.Log("no game server configured; staying on the login screen")
        return
    end
    Game.Log("game server " .. host .. ":" .. port .. "; loading the scene GameMain")
    Base.SceneLoader.LoadScene("GameMain")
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
    -- The sound manager comes up with the host object, so the music starts here.
    require("Lua.Music").Start()
    Game.Connect(self.client)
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
