-- Lua.Music: the demo's background music, looped on the music group from the package's sounds.
-- It is decoded whole (a sample sound) so that the stage's bars can read what plays.
local Music = {}

Music.NAME = "Audio/Stage.wav"

local sound

function Music.Start()
    local manager = Base.SoundManager.Instance
    sound = manager:LoadSound(Music.NAME, Base.SoundType.Samples, false, true)
    if not sound then
        print("[demo] music missing " .. Music.NAME)
        return false
    end
    manager:PlaySound(Music.NAME, Base.GroupName.Background)
    print("[demo] music playing " .. Music.NAME)
    Base.TimerManager.Instance:AddDelayTimer(1, function()
        print(string.format("[demo] music at %.2f s of %.2f s, playing %s", sound:GetTime(), sound.length,
                            tostring(sound:GetIsPlaying())))
    end)
    return true
end

-- The playing music's sound, or nil.
function Music.Sound()
    return sound
end

function Music.Stop()
    if sound then
        sound:Stop()
        sound = nil
    end
end

return Music
