-- Lua.Game: the demo game's state and the few services the other modules share.
local Game = {}

Game.VERSION = require "Lua.Version"
-- The gateway file's URL, set by `zorv demo` for its own content server; empty: no update.
local GATEWAY_SETTING = "demo.gateway"
-- Set once the player signed in: the next start signs in by itself.
local SIGNED_IN_SETTING = "demo.signedIn"

local texts = {
    COMMON_TIP = "Tip",
    COMMON_OK = "OK",
    COMMON_CANCEL = "Cancel",
    COMMON_QUIT_GAME = "Quit the game?",
    LOGIN_ASK = "Sign in as demo?",
    SELFUPDATE_RESTART_MANY_TIMES = "The game restarted several times. Repair the client?",
    SELFUPDATE_FIXCLIENT_TIP = "Repair the client? Downloaded files are checked again.",
    SELFUPDATE_CAN_NOT_FIXCLIENT = "The client cannot be repaired. Please reinstall it.",
}

function Game.Log(text)
    print("[demo] " .. text)
end

-- The language table's text first, then the built-in one, then the key itself.
function Game.Text(key)
    local Tables = require "Lua.Tables"
    return Tables.texts[key] or texts[key] or key
end

function Game.GatewayUrl()
    return engine.StoredSettings.GetString(GATEWAY_SETTING, "")
end

-- The update flow downloaded the gateway file into the persistent folder; its JSON is the
-- configuration.
function Game.GatewayConfig(codeVersion)
    local path = engine.Application.persistentDataPath .. "/gateway.txt"
    local config = Zorv.Lua.LuaCallHostFunctions.LoadServerConfigFile(path)
    Game.Log("gateway for code version " .. tostring(codeVersion) .. ": " .. (config and (#config .. " bytes") or "none"))
    return config
end

-- The conversation with the game server, one step per answer. The development server answers
-- every message with its payload (and "zorv:..." commands as its README says), so the login and
-- chat answers decode with the request's own type.
local Proto = require "Lua.Proto"
local H = Zorv.Lua.LuaCallHostFunctions
local NEW_KEY = { 10, 11, 12, 13, 14, 15, 16, 17 }
local NEW_KEY_HEX = "0a0b0c0d0e0f1011"
local BURST = 2

local net = { step = "idle", answers = 0 }
Game.net = net

local function Send(payload)
    H.SendMsg(payload)
end

local function Decode(messageType, payload)
    local message, why = Proto.Decode(messageType, payload)
    if not message then Game.Log("answer is not a " .. messageType .. ": " .. why) end
    return message
end

-- The main window's status line, when it is open.
function Game.Status(text)
    if Game.main then Game.main:SetStatus(text) end
end

-- The demo ends when its conversation with the game server does, and the stage has shown its bars.
local STAGE_WAIT = 5
local function Finish(text)
    net.step = "done"
    Game.Log(text)
    Game.Status(text)
    local tcp = GameClient.Instance and GameClient.Instance.TcpClient
    if tcp then tcp:Close() end
    -- The stage notes its bars for a few seconds of music first (at most STAGE_WAIT).
    local Stage = require "Lua.UI.Stage"
    local waited = 0
    local function Quit()
        if not Stage.Done() and waited < STAGE_WAIT then
            waited = waited + 0.1
            Base.TimerManager.Instance:AddDelayTimer(0.1, Quit)
            return
        end
        Game.Log("quitting")
        NativeFunctions.QuiteGame()
    end
    Quit()
end

-- The host object's server list, filled by the update flow from the gateway.
local function ServerAddress(client)
    if #client.ips == 0 then return nil end
    return client.ips[1], client.ports[1]
end

function Game.Connect(client)
    local host, port = ServerAddress(client)
    if not host then
        Game.Log("no game server configured; staying offline")
        return false
    end
    local registered, why = Proto.Register()
    if not registered then
        Game.Log(why)
        return false
    end
    local ok, err = pcall(function() client.TcpClient:Connect(host, port) end)
    if not ok then
        Game.Log("cannot reach the game server: " .. tostring(err))
        return false
    end
    Game.Log("connected to the game server " .. host .. ":" .. port)
    Game.Status("connected to " .. host .. ":" .. port)
    local login = Proto.Encode("Demo.LoginRequest", { account = "demo", token = "t0ken", version_code = 1 })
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
        Send(Proto.Encode("Demo.Chat", { from = 1, text = "hello from the demo" }))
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
        Send(Proto.Encode("Demo.Chat", { from = 1, text = "under the new key" }))
        Game.Log("key changed; chat sent under the new key")
    elseif net.step == "newkey" then
        local answer = Decode("Demo.Chat", payload)
        if not answer or answer.text ~= "under the new key" then return Finish("answer under the new key not understood") end
        Finish("exchange done: " .. net.answers .. " answers from the game server")
    else
        Game.Log("server message of " .. #payload .. " bytes")
    end
end

-- ---- the screens ----
-- Start: the data tables, then the login window, which waits for the sign-in: a tap on its
-- button, or the system dialog when nobody taps. Signed in, the main window shows the songs and
-- waits for one to be chosen (or goes on with none). Then, when a content server is configured,
-- the client moves on to the game scene: its host object brings the client up to date (the update
-- screen) and then starts the conversation. Without one the client stays where it is. A cancelled
-- sign-in moves on from the login screen the same way.

function Game.Start()
    local Tables = require "Lua.Tables"
    local loaded, why = Tables.Load()
    if loaded then
        local names = {}
        for _, song in ipairs(Tables.songs) do names[#names + 1] = song.name end
        Game.Log("data table Songs: " .. #names .. " songs (" .. table.concat(names, ", ") .. ")")
    else
        Game.Log("data tables not loaded: " .. why)
    end
    Game.login = require("Lua.UI.Login").Open(Game.OnSignInAnswer)
end

local function GoOn(screen)
    -- Without a content server there is no update and no game server to meet.
    if Game.GatewayUrl() == "" then
        Game.Log("no game server configured; staying on the " .. screen)
        return
    end
    Game.Log("on the " .. screen .. "; loading the scene GameMain")
    Base.SceneLoader.LoadScene("GameMain")
end

function Game.SignedInBefore()
    return engine.StoredSettings.GetInt(SIGNED_IN_SETTING, 0) == 1
end

function Game.OnSignInAnswer(ok)
    if not ok then return GoOn("login screen") end
    local again = Game.SignedInBefore()
    engine.StoredSettings.SetInt(SIGNED_IN_SETTING, 1)
    engine.StoredSettings.Save()
    local Window = require "Lua.UI.Window"
    Window.Close(Game.login)
    Game.login = nil
    Game.main = require("Lua.UI.MainWindow").Open(require("Lua.Tables").songs, function() GoOn("main window") end,
                                                   again)
end

-- Quitting: what is still open goes with the UI root.
function Game.End()
    local closed = require("Lua.UI.Window").CloseAll()
    Game.login, Game.main = nil, nil
    Game.Log("EndGame: closed " .. closed .. " window(s)")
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
    local Music = require "Lua.Music"
    if Music.Start() then require("Lua.UI.Stage").Open(Music.Sound()) end
    local client = self.client
    if Game.GatewayUrl() == "" then
        Game.Log("no content server configured; no update")
        Game.Connect(client)
    else
        require("Lua.UI.Update").New(function() Game.Connect(client) end):Start()
    end
    H.YieldAndCallback(1, function()
        Game.Log("game scene running for a second: " .. self.frames .. " frames")
    end)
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
