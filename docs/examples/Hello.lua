-- A first package: texts in colours, a background colour, random numbers and sleeps.
-- Put it into the Scripts folder of the base folder; it plays among the others.
Script_Details = {
    name = "Hello",
    author = "A package author",
    version = "1.0",
    description = "Greets the screen in colours, three times, then waits for the next package",
}

local kColours = { "yellow", "cyan", "#FF8000", 0x80FF80 }

function Script_Start()
    lums.SetBackgroundColour(0, 0, 64)
    local started = lums.GetTimer()
    for round = 1, 3 do
        local colour = kColours[lums.Random(#kColours)]
        local greeting = "Hello for the " .. round .. lums.GetNumberSuffix(round) .. " time"
        local id = lums.Text(lums.Random(10, 300), lums.Random(60, 300), greeting, 0.5, colour)
        lums.Log("Hello: round " .. round .. " shows text " .. math.tointeger(id))
        lums.Sleep(1)
        if not lums.IsTextActive(id) then lums.Log("Hello: text " .. math.tointeger(id) .. " has gone") end
    end
    lums.Log(string.format("Hello: done after %.0f seconds", lums.GetTimer() - started))
    -- Returning ends the script; the screen keeps its last picture until the play
    -- time is up and the next package starts.
    lums.Text(10, 10, "That was all", 60, "white")
end
