-- Lua.UI.MainWindow: the main window's script object (UI/Main/MainWindow.prefab): the songs of
-- the data table in a list, and a status line.
local Game = require "Lua.Game"
local Window = require "Lua.UI.Window"

local MainWindow = {}
MainWindow.__index = MainWindow

MainWindow.TEMPLATE = "UI/Main/MainWindow.prefab"

local ROW_COLOURS = { engine.Color(1, 1, 1, 1), engine.Color(0.8, 0.85, 1, 1) }

function MainWindow.New(component)
    return setmetatable({ component = component, rows = {} }, MainWindow)
end

function MainWindow:Init(component)
    self.parts = Window.Parts(component)
end

-- One row per song, each a copy of the template's hidden row, one row height apart.
function MainWindow:ShowSongs(songs)
    local list, row = self.parts.songList, self.parts.songRow
    local height = row.transform.rect.height
    for i, song in ipairs(songs) do
        local copy = engine.Object.Instantiate(row, list)
        copy.name = "Song" .. song.id
        copy:SetActive(true)
        local text = copy:GetComponent("Text")
        text.text = string.format("%d. %s - %s (%d bpm)", song.id, song.name, song.artist, song.bpm)
        text.color = ROW_COLOURS[(i - 1) % 2 + 1]
        copy.transform.anchoredPosition = engine.Vector2(0, -(i - 1) * (height + 4))
        self.rows[i] = copy
    end
    local area = list.rect
    local last = self.rows[#self.rows]
    Game.Log(string.format("main window shown: \"%s\", %d songs in a %.0fx%.0f list, the last row at y %.0f",
                           self.parts.header.text, #self.rows, area.width, area.height,
                           last and last.transform.anchoredPosition.y or 0))
end

function MainWindow:SetStatus(text)
    self.parts.status.text = text
    Game.Log("main window status: " .. text)
end

return MainWindow
