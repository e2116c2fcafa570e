-- Lua.UI.MainWindow: the main window, built in code under the UI root: a header, the songs of
-- the data table in a clipped list (one row each: a cover square and a line of text), and a status
-- line. The header's title is the language table's MAIN_TITLE (UITextLanguage), and a counter
-- beside it rolls up to the player's coins (UINumberEffect).
-- Tapping a row chooses that song; when nobody chooses one for GO_ON_AFTER seconds, or the
-- client signed in again by itself, the window goes on with none. Its script object rides on a
-- LuaBehaviour of the window's root.
local Game = require "Lua.Game"
local Build = require "Lua.UI.Build"
local Window = require "Lua.UI.Window"
local H = Zorv.Lua.LuaCallHostFunctions

local MainWindow = {}
MainWindow.__index = MainWindow

MainWindow.CLASS = "UI.MainWindow"
MainWindow.SCREENSHOT = "main_window.png"
-- The window once more in German, in the same frame, for a picture of each language.
MainWindow.SECOND_LANGUAGE, MainWindow.SECOND_SCREENSHOT = "de", "main_window_de.png"
local COINS = 1280
local GO_ON_AFTER = 2
local ROW_HEIGHT, ROW_GAP = 96, 14
local ROW_COLOURS = { { 1, 1, 1, 1 }, { 0.8, 0.85, 1, 1 } }
local CHOSEN_COLOUR = { 1, 0.8, 0.3, 1 }
local COVER_COLOUR = { 0.9, 0.4, 0.3, 1 }
local CHAT_EMOJI = 12
local CHAT_LINE = "Mia: hi all \u{2191}12\u{2193} tonight's song is at [:[uzorv.demo/morning-lightu]:] - join in!"

function MainWindow.New(component)
    return setmetatable({ component = component, rows = {} }, MainWindow)
end

-- The window, shown with the songs; onChosen(song or nil) is called once.
function MainWindow.Open(songs, onChosen, goOnAtOnce)
    local root = Window.Root()
    local go = Build.Node("MainWindow", root, { anchor = { 0, 0, 1, 1 } })
    local self = H.AddLuaComponent(go, MainWindow.CLASS)
    self.gameObject = go
    self.onChosen = onChosen
    self:Build(songs)
    Window.Track(self)
    if goOnAtOnce then
        self.chosen = false
        onChosen(nil)
    end
    return self
end

function MainWindow:Build(songs)
    local log = Game.Log
    local go = self.gameObject
    local background = Build.Asset("UI/Install/Textures/LaunchBG.png", "Texture2D", log)
    if background then Build.Picture("Background", go, { anchor = { 0, 0, 1, 1 } }, background) end
    local header = Build.Image("Header", go, { anchor = { 0, 1, 1, 1 }, pivot = { 0.5, 1 }, size = { 0, 96 } },
                               { 0.08, 0.1, 0.2, 0.85 })
    local title = self:Title(header)
    local coins = Build.Label("Coins", header, { anchor = { 1, 0, 1, 1 }, pivot = { 1, 0.5 }, size = { 240, 0 },
                                                 pos = { -32, 0 } }, "0", 32, engine.Text.TextAnchor.MiddleRight,
                              { 1, 0.85, 0.3, 1 })
    local counter = H.AddComponent(coins, "UINumberEffect")
    counter._scale, counter._effectTime = 0, 0.3
    counter:SetNumber(COINS)
    local list = Build.Image("SongList", go, { size = { 1200, 540 }, pos = { 0, -20 } }, { 0, 0, 0, 0.35 })
    H.AddComponent(list, "RectMask2D")
    local rowPicture = Build.Asset("UI/Install/Textures/Buttons.png", "Texture2D", log)
    for i, song in ipairs(songs) do
        local y = -20 - (i - 1) * (ROW_HEIGHT + ROW_GAP)
        local colour = ROW_COLOURS[(i - 1) % 2 + 1]
        local row, image = Build.Picture("Song" .. song.id, list, { anchor = { 0.5, 1, 0.5, 1 }, pivot = { 0.5, 1 },
                                                                    size = { 1160, ROW_HEIGHT }, pos = { 0, y } },
                                         rowPicture, colour, true)
        Build.Image("Cover", row, { anchor = { 0, 0.5, 0, 0.5 }, size = { 80, 80 }, pos = { 48, 0 } }, COVER_COLOUR)
        Build.Label("Name", row, { anchor = { 0, 0, 1, 1 }, size = { -128, 0 }, pos = { 44, 0 } },
                    string.format("%d. %s - %s (%d bpm)", song.id, song.name, song.artist, song.bpm), 28,
                    engine.Text.TextAnchor.MiddleLeft)
        EventTriggerListener.Get(row).onClick = function() self:Choose(i, song) end
        self.rows[i] = { go = row, image = image, song = song }
    end
    local _, status = Build.Label("Status", go, { anchor = { 0, 0, 1, 0 }, pivot = { 0.5, 0 }, size = { -80, 40 },
                                                  pos = { 0, 12 } }, "signed in as demo", 24)
    self.chat = self:ChatLine(go)
    self.parts = { header = header, title = title, list = list, status = status }
    self.shownAt = engine.Time.time
    local area = list.transform.rect
    local last = self.rows[#self.rows]
    Game.Log(string.format("main window shown: \"%s\", %d songs in a %.0fx%.0f list, the last row at y %.0f",
                           title.text, #self.rows, area.width, area.height,
                           last and last.go.transform.anchoredPosition.y or 0))
end

-- A line of the room's chat: a player's words with an emoji and an underlined link; a tap on the
-- link is logged with the link's text.
function MainWindow:ChatLine(parent)
    local go = Build.Node("Chat", parent, { anchor = { 0.5, 0, 0.5, 0 }, pivot = { 0.5, 0 }, size = { 1160, 44 },
                                            pos = { 0, 74 } })
    Build.Node("Emoji", go, { anchor = { 0, 0, 0, 0 }, size = { 32, 32 } })
    H.AddComponent(go.transform:GetChild(0).gameObject, "Image")
    local emoji = H.AddComponent(go, "EmojiCreate")
    local smile = Build.Asset("UI/Emoji/Smile.sprite", "Sprite", Game.Log)
    if smile then emoji:AddFrame(CHAT_EMOJI, smile) end
    local chat = H.AddComponent(go, "TextEx")
    chat.m_EmojiData = emoji
    chat.m_emojiOffset = 6
    chat.fontSize = 26
    chat.alignment = engine.Text.TextAnchor.MiddleLeft
    H.SetColor(chat, 1, 1, 1, 1)
    chat.onClickURL = function(link) Game.Log("opened the chat link " .. link) end
    chat.text = CHAT_LINE
    return chat
end

-- The header's title, filled from the language tables as it wakes.
function MainWindow:Title(header)
    local go, title = Build.Label("Title", header, { anchor = { 0, 0, 1, 1 } }, "", 40)
    go:SetActive(false)
    H.AddComponent(go, "UITextLanguage")._languageId = "MAIN_TITLE"
    go:SetActive(true)
    return title
end

-- The window's words in another language for one picture, then back: the tables and the title
-- follow the resource manager's Language.
function MainWindow:ScreenshotIn(language, file)
    local Tables = require "Lua.Tables"
    local R = Base.ResourceManager
    local previous = R.Language
    local function retitle()
        local old = self.parts.title.gameObject
        old:SetActive(false)
        engine.Object.Destroy(old)
        self.parts.title = self:Title(self.parts.header)
    end
    R.Language = language
    Tables.LoadTexts()
    retitle()
    Game.Log("main window title in " .. language .. ": " .. self.parts.title.text)
    Window.Screenshot(file)
    R.Language = previous
    Tables.LoadTexts()
    retitle()
end

function MainWindow:Update()
    if self.chosen ~= nil or not self.shownAt then return end
    if engine.Time.time - self.shownAt < GO_ON_AFTER then return end
    self.chosen = false
    Game.Log("no song chosen; going on")
    self.onChosen(nil)
end

function MainWindow:Choose(index, song)
    if self.chosen ~= nil then return end
    self.chosen = index
    local row = self.rows[index]
    H.SetColor(row.image, CHOSEN_COLOUR[1], CHOSEN_COLOUR[2], CHOSEN_COLOUR[3], CHOSEN_COLOUR[4])
    self:SetStatus("chosen: " .. song.name)
    Game.Log("tapped the song " .. song.name)
    Window.Screenshot(MainWindow.SCREENSHOT)
    self:ScreenshotIn(MainWindow.SECOND_LANGUAGE, MainWindow.SECOND_SCREENSHOT)
    self.onChosen(song)
end

function MainWindow:SetStatus(text)
    self.parts.status.text = text
    Game.Log("main window status: " .. text)
end

return MainWindow
