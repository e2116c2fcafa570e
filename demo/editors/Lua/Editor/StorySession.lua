-- The story component's script object in the stand-alone story scene: it starts the dialogue,
-- notes the cutscene's end and ends the session.
local Story = {}
Editor.Classes.StoryBehaviour = Story
local log = Editor.Log

function Story:Init(host) log("story Init", host == self.host) end
function Story:Start()
    log("story Start", self.host.cutscene.duration)
    self.host:LuaCall("wave")  -- not a command: ignored
    self.host:LuaCall("dialogue")
    self.startedAt = engine.Time.time
end
function Story:CallFunc(values)
    log("story CallFunc", values[1], engine.Time.time - self.startedAt >= self.host.cutscene.duration)
    if values[1] == "finish" then NativeFunctions.QuiteGame() end
end
