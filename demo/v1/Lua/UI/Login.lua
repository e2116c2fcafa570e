-- Lua.UI.Login: the login window, built in code under the UI root. Its script object rides on a
-- LuaBehaviour of the window's root (AddLuaComponent), whose Update waits for the sign-in: a tap
-- on the sign-in button, or, when nobody taps for ASK_AFTER seconds, the system dialog asking
-- whether to sign in (a phone left alone, or a headless run without input). A client that signed
-- in before (Game.SignedInBefore) signs in again at once.
local Game = require "Lua.Game"
local Build = require "Lua.UI.Build"
local Window = require "Lua.UI.Window"
local H = Zorv.Lua.LuaCallHostFunctions

local Login = {}
Login.__index = Login

Login.CLASS = "UI.Login"
Login.SCREENSHOT = "login_window.png"
local ASK_AFTER = 2

function Login.New(component)
    return setmetatable({ component = component, signedIn = false }, Login)
end

-- The window, shown; onSignIn(ok, how) is called once.
function Login.Open(onSignIn)
    local root = Window.Root()
    local go = Build.Node("LoginWindow", root, { anchor = { 0, 0, 1, 1 } })
    local self = H.AddLuaComponent(go, Login.CLASS)
    self.gameObject = go
    self.onSignIn = onSignIn
    self:Build()
    Window.Track(self)
    return self
end

function Login:Build()
    local log = Game.Log
    local go = self.gameObject
    local background = Build.Asset("UI/Install/Textures/LaunchBG.png", "Texture2D", log)
    if background then Build.Picture("Background", go, { anchor = { 0, 0, 1, 1 } }, background) end
    local panel = Build.Image("Panel", go, { size = { 560, 360 } }, { 0.08, 0.1, 0.2, 0.85 })
    local _, title = Build.Label("Title", panel, { anchor = { 0, 1, 1, 1 }, pivot = { 0.5, 1 }, size = { -40, 60 },
                                                   pos = { 0, -30 } }, Game.Text("LOGIN_TITLE"), 36)
    local button, image = Build.Picture("SignIn", panel, { anchor = { 0.5, 0, 0.5, 0 }, size = { 320, 80 },
                                                            pos = { 0, 70 } },
                                        Build.Asset("UI/Install/Textures/Buttons.png", "Texture2D", log),
                                        { 0.2, 0.6, 1, 1 }, true)
    local _, label = Build.Label("Label", button, { anchor = { 0, 0, 1, 1 } }, Game.Text("LOGIN_BUTTON"), 30)
    EventTriggerListener.Get(button).onClick = function() self:SignIn(true, "tapped the sign-in button") end
    self.parts = { title = title, button = image, label = label }
    self.shownAt = engine.Time.time
    Game.Log("login screen shown")
    local window = go.transform.rect
    local size = button.transform.rect
    Game.Log(string.format("login window %.0fx%.0f: title \"%s\" at %d pt, button \"%s\" %.0fx%.0f", window.width,
                           window.height, title.text, title.fontSize, label.text, size.width, size.height))
    if Game.SignedInBefore() then self:SignIn(true, "signed in as demo again") end
end

function Login:Update()
    if self.signedIn or self.asked or not self.shownAt then return end
    if engine.Time.time - self.shownAt < ASK_AFTER then return end
    self.asked = true
    Game.Log("asking: " .. Game.Text("LOGIN_ASK"))
    NativeFunctions.ShowNativeDialog(Game.Text("COMMON_TIP"), Game.Text("LOGIN_ASK"), Game.Text("COMMON_OK"),
                                     Game.Text("COMMON_CANCEL"),
                                     function(ok) self:SignIn(ok, "sign-in dialog answered " .. (ok and "OK" or "Cancel")) end)
end

function Login:SignIn(ok, how)
    if self.signedIn then return end
    self.signedIn = true
    Game.Log(how)
    -- A tap shows the window as the player saw it.
    if how:find("tapped") then Window.Screenshot(Login.SCREENSHOT) end
    self.onSignIn(ok)
end

return Login
