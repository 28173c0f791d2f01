import Tarnwick.Ui

ButtonBase {
    variant: "text"
}
