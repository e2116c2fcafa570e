-- Lua.UI.Login: the login window's script object (UI/Login/LoginWindow.prefab names this class).
local Game = require "Lua.Game"
local Window = require "Lua.UI.Window"

local Login = {}
Login.__index = Login

Login.TEMPLATE = "UI/Login/LoginWindow.prefab"

function Login.New(component)
    return setmetatable({ component = component, shown = false }, Login)
end

function Login:Init(component)
    self.parts = Window.Parts(component)
    if self.parts.title then self.parts.title.text = Game.Text("LOGIN_TITLE") end
    if self.parts.signInLabel then self.parts.signInLabel.text = Game.Text("LOGIN_BUTTON") end
end

function Login:Show()
    self.shown = true
    Game.Log("login screen shown")
    local window = self.component.gameObject.transform.rect
    local title, button = self.parts.title, self.parts.signIn
    if title and button then
        local size = button.rectTransform.rect
        Game.Log(string.format("login window %.0fx%.0f: title \"%s\" at %d pt, button \"%s\" %.0fx%.0f", window.width,
                               window.height, title.text, title.fontSize, self.parts.signInLabel.text, size.width,
                               size.height))
    end
end

return Login
