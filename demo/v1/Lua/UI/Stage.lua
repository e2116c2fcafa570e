-- Lua.UI.Stage: the stage's bars along the bottom of the screen, lit by the music that plays.
-- Eight columns of six segments, one per band where the music's parts sound (kick, bass, chords,
-- lead, shimmer); each column is a bar
-- of objects (GroupMusicEffectProcessor: more segments light as its band gets louder) and one
-- controller follows the music. The scripts note the band values twice a second for three
-- seconds, and save a picture of the screen the first time most bars are lit; the demo waits for
-- both before it quits (Stage.Done).
local Game = require "Lua.Game"
local Build = require "Lua.UI.Build"
local Window = require "Lua.UI.Window"
local H = Zorv.Lua.LuaCallHostFunctions

local Stage = {}

Stage.SCREENSHOT = "music_bars.png"
local SEGMENTS = 6
-- Each band's edges in Hz. A band's value is the mean level of its bins, so narrow bands around
-- a part's notes light as brightly as the few bins of the lowest ones.
local BANDS = { { 40, 90 }, { 90, 160 }, { 160, 240 }, { 240, 340 }, { 860, 1060 }, { 1160, 1340 },
                { 2580, 2700 }, { 5200, 5350 } }
local NOTES, NOTE_EVERY = 6, 0.5
local LIT = 30          -- a band this loud lights two segments and more
local LIT_COLUMNS = 4   -- the picture is taken once this many columns are lit
local SEGMENT_COLOURS = { { 0.2, 0.9, 0.4, 1 }, { 0.5, 0.9, 0.2, 1 }, { 0.9, 0.9, 0.2, 1 },
                          { 1, 0.7, 0.2, 1 }, { 1, 0.45, 0.2, 1 }, { 1, 0.2, 0.2, 1 } }

local state = { opened = false, notes = 0, pictured = false }

-- True when no stage is open, or it has noted its values and saved its picture.
function Stage.Done()
    return not state.opened or (state.notes >= NOTES and state.pictured)
end

local function Bands(controller)
    local values, out = controller:GetBandValues(), {}
    for i = 1, #values do out[#out + 1] = string.format("%.0f", values[i]) end
    return table.concat(out, " ")
end

-- Opens the stage over the windows and follows `sound`.
function Stage.Open(sound)
    if not sound then
        Game.Log("stage: no music to follow")
        return nil
    end
    local root = Window.Root()
    local strip = Build.Node("Stage", root, { anchor = { 0, 0, 1, 0 }, pivot = { 0.5, 0 }, size = { -80, 150 }, pos = { 0, 60 } })
    local controller = H.AddComponent(strip, "MusicEffectController")
    for c, band in ipairs(BANDS) do
        local x = (c - 0.5) / #BANDS
        -- The segments first: the bar takes its own hierarchy when it wakes.
        local column = Build.Node("Band" .. c, strip, { anchor = { x, 0, x, 1 }, size = { 90, 0 } })
        for s = 1, SEGMENTS do
            local y = (s - 0.5) / SEGMENTS
            local colour = SEGMENT_COLOURS[s]
            Build.Image("Segment" .. s, column, { anchor = { 0, y, 1, y }, size = { 0, 18 } }, colour)
        end
        local bar = H.AddComponent(column, "GroupMusicEffectProcessor")
        bar._range = engine.Vector2(band[1], band[2])
        controller:AddProcessor(bar)
    end
    controller:SetAudioSource(sound)
    state = { opened = true, notes = 0, pictured = false }
    local started = engine.Time.time
    local function Note()
        if H.CsObjIsNull(strip) then return end
        local text = Bands(controller)
        state.notes = state.notes + 1
        print(string.format("[demo] music bands at %.1f s: %s", engine.Time.time - started, text))
        if state.notes < NOTES then Base.TimerManager.Instance:AddDelayTimer(NOTE_EVERY, Note) end
    end
    Base.TimerManager.Instance:AddDelayTimer(NOTE_EVERY, Note)
    -- Every frame until the picture: how many columns are lit.
    local timers = Base.TimerManager.Instance
    local watch
    watch = timers:AddFarmeRepeatTimer(1, 1, function()
        if state.pictured or H.CsObjIsNull(strip) then
            timers:RemoveTimer(watch)
            return
        end
        local values = controller:GetBandValues()
        local lit = 0
        for i = 1, #values do
            if values[i] >= LIT then lit = lit + 1 end
        end
        if lit >= LIT_COLUMNS then
            state.pictured = true
            print(string.format("[demo] music bars lit: %d of %d columns at %.1f s", lit, #values,
                                engine.Time.time - started))
            Window.Screenshot(Stage.SCREENSHOT)
        end
    end)
    Game.Log(string.format("stage: %d bands from %d to %d Hz follow %s", #BANDS, BANDS[1][1], BANDS[#BANDS][2],
                           sound.name))
    return strip
end

return Stage
