-- The player's guide is one page: a link to another page of docs/ (which the
-- release does not hold) keeps only its words; links within the page and to
-- the web stay. In plain text, for Notepad, a heading is underlined, a table
-- becomes a list with one item per row ("Cause: ..., Fix: ..."), quoted text
-- wraps like the rest, and a picture says where to see it.
function Link(link)
  local target = link.target
  if target:match("^#") or target:match("^%a+://") then
    return nil
  end
  return link.content
end

if FORMAT == "plain" then
  local function words(text)
    local inlines = pandoc.List()
    for word in text:gmatch("%S+") do
      if #inlines > 0 then inlines:insert(pandoc.Space()) end
      inlines:insert(pandoc.Str(word))
    end
    return inlines
  end

  function Image(image)
    local inlines = words("(The picture is in Guide.html:")
    inlines:insert(pandoc.Space())
    inlines:extend(image.caption)
    inlines:insert(pandoc.Str(")"))
    return inlines
  end

  -- Quoted text of more than one word keeps its quotes, so that a line to
  -- change ("Feed = false") reads as one.
  function Code(code)
    if not code.text:match("%s") then return pandoc.Str(code.text) end
    return words('"' .. code.text .. '"')
  end

  function Header(header)
    local text = pandoc.utils.stringify(header.content)
    local rule = header.level <= 1 and "=" or "-"
    local content = pandoc.List(header.content)
    content:insert(pandoc.LineBreak())
    content:insert(pandoc.Str(string.rep(rule, utf8.len(text) or #text)))
    return pandoc.Para(content)
  end

  function Table(tbl)
    local names = {}
    for i, cell in ipairs(tbl.head.rows[1].cells) do
      names[i] = pandoc.utils.stringify(cell.contents)
    end
    local items = pandoc.List()
    for _, body in ipairs(tbl.bodies) do
      for _, row in ipairs(body.body) do
        local blocks = pandoc.List()
        for i, cell in ipairs(row.cells) do
          local inlines = pandoc.List()
          if i > 1 then inlines:insert(pandoc.Str(names[i] .. ":")); inlines:insert(pandoc.Space()) end
          for _, block in ipairs(cell.contents) do
            if block.content then inlines:extend(block.content) end
          end
          blocks:insert(pandoc.Para(inlines))
        end
        items:insert(blocks)
      end
    end
    return pandoc.BulletList(items)
  end
end
