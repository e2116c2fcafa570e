-- The scene editor's script object, running a short session on the stage scene: two states, the
-- lamp switched off at night, night copied onto a third state, and every record saved. The state
-- file is this script set's own: one record per line, "state|path|active|animation".
local Scenes = {}
Editor.Classes.SceneEditor = Scenes
local log = Editor.Log

-- The host names the file by its project path; it is kept flat in the data folder.
local function DataFile(path) return engine.Application.persistentDataPath .. "/" .. path:gsub("/", "_") end

function Scenes:Init(host) host.mSceneStates = { "day", "night", "encore" } end

function Scenes:Start()
    self.host:LoadScene("Assets/GameResources/Editor_Scenes/wutai_010.scene", function() self:Session() end)
end

function Scenes:LoadStateData(path, list)
    local file = io.open(DataFile(path), "r")
    if not file then return end
    for line in file:lines() do
        local state, objectPath, active, animation = line:match("^([^|]*)|([^|]*)|([^|]*)|([^|]*)$")
        if state then list:Add(StateData.New(state, objectPath, active == "true", animation)) end
    end
    file:close()
end

function Scenes:SaveStateData(path, list)
    local file = assert(io.open(DataFile(path), "w"))
    for i = 0, list.Count - 1 do
        local r = list:Get(i)
        file:write(string.format("%s|%s|%s|%s\n", r.stateName, r.objectPath, tostring(r.active), r.animationName))
    end
    file:close()
    log("scene saved", list.Count, "records")
end

function Scenes:Session()
    local host = self.host
    log("scene loaded", host.mCurrentScene, host.mCurrentState)
    local dancer = host:CheckSceneObject(engine.SceneObject.Find("Stage/Dancer"))
    log("scene dancer", dancer.animationName, dancer.animationIndex)
    host:OnSelectState(1)
    local lamp = host:CheckSceneObject(engine.SceneObject.Find("Stage/Lamp"))
    lamp.active = false
    dancer = host:CheckSceneObject(engine.SceneObject.Find("Stage/Dancer"))
    dancer.animationName = "Spin"
    host:RefreshSceneState()
    log("scene night lamp", tostring(engine.SceneObject.Find("Stage/Lamp") ~= nil))
    host:OnCopyClick()
    host:OnSelectState(2)
    host:OnPasteClick()
    host:OnSelectState(0)
    log("scene day lamp", tostring(engine.SceneObject.Find("Stage/Lamp") ~= nil))
    host:SaveStateData()
    NativeFunctions.QuiteGame()
end
