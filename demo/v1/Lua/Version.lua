-- Lua.Version: the version text of this content, the one file of the scripts that differs between
-- the two demo versions.
return "2.5.0"
